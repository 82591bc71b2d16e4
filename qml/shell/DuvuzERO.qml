import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO
import "../theme"
import "../widgets"

// The root view: the themed window, the application's screen stack (which
// obeys AppNavigator) with the splash screen first, and the message bar over
// every screen. C++ applies the window rules and shows the window.
ApplicationWindow {
    id: root
    objectName: "rootWindow"

    title: "DuvuzERO"
    width: 400
    height: 750
    visible: false
    color: "white"
    font.family: Theme.fontFamily

    background: Rectangle {
        objectName: "rootBackground"
        color: Theme.background
    }

    StackView {
        id: stack
        objectName: "screenStack"
        anchors.fill: parent

        function screen(name) {
            const url = Screens.url(name)
            if (url.toString() === "")
                console.warn("No screen named", name)
            return url
        }
    }

    MessageBarView {
        z: 1
    }

    Connections {
        target: AppNavigator
        function onPushed(name) { stack.push(stack.screen(name)) }
        function onReplaced(name) {
            if (stack.depth === 0)
                stack.push(stack.screen(name), {}, StackView.Immediate)
            else
                stack.replace(stack.screen(name))
        }
        function onReplacedAll(name) {
            if (stack.depth === 0)
                stack.push(stack.screen(name), {}, StackView.Immediate)
            else
                stack.replace(null, stack.screen(name))
        }
        function onPopped() { stack.pop() }
    }

    Component.onCompleted: AppNavigator.replaceAll("SplashScreen")
}
