import QtQuick
import DuvuzERO

// The root view: the themed window, the application's screen stack with the
// splash screen first, and the message bar over every screen. C++ applies
// the window rules and shows the window.
Window {
    id: root
    objectName: "rootWindow"

    title: "DuvuzERO"
    width: 400
    height: 750
    visible: false
    color: "white"

    Rectangle {
        objectName: "rootBackground"
        anchors.fill: parent
        color: Theme.background
    }

    ScreenStackView {
        objectName: "screenStack"
        anchors.fill: parent
    }

    // Created with the first message: the first frame does not wait for it.
    // The loaded layer fills the window's overlay, above dialogs and sheets;
    // the bar anchors itself inside it.
    Loader {
        anchors.fill: parent
        z: 1
        active: MessageBar.serial > 0
        source: "MessageBarLayer.qml"
    }

    Component.onCompleted: AppNavigator.replaceAll("SplashScreen")
}
