import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// The onboarding's 56 px forward button: a disc, the progress ring, and a
// 48 px gradient disc with a forward arrow, or a spinner while the account
// state is busy.
Item {
    id: button
    objectName: "circularLoaderButton"
    property real progress: 0
    property bool isDark: false
    signal tapped()

    width: 56
    height: 56

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.surface
    }

    CircularProgressPainter {
        objectName: "progressRing"
        anchors.fill: parent
        progress: button.progress
        isDark: button.isDark
    }

    Rectangle {
        anchors.centerIn: parent
        width: 48
        height: 48
        radius: 24
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.gradientStart }
            GradientStop { position: 1; color: Theme.gradientEnd }
        }

        BusyIndicator {
            objectName: "forwardSpinner"
            anchors.centerIn: parent
            width: 30
            height: 30
            running: GuestAuthLoginProvider.isLoading
            visible: running
            palette.dark: "white"
        }
        Text {
            objectName: "forwardArrow"
            anchors.centerIn: parent
            visible: !GuestAuthLoginProvider.isLoading
            text: "arrow_forward"
            font.family: Theme.iconFontFamily
            font.pixelSize: 24
            color: "white"
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.tapped()
    }
}
