import QtQuick
import DuvuzERO

// The first screen of every start: logo, wordmark and tagline in the middle,
// the status line near the bottom. No controls.
Item {
    id: splash
    objectName: "splashScreen"

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -30
        spacing: 28

        Item {
            objectName: "splashLogo"
            width: 250
            height: logo.height
            anchors.horizontalCenter: parent.horizontalCenter

            // A violet halo around the shield in the dark theme.
            Image {
                objectName: "splashLogoGlow"
                anchors.centerIn: parent
                width: 375
                height: width * logo.height / logo.width
                sourceSize.width: width
                source: Theme.darkness > 0 ? "image://artwork/logo.svg?glow=8E08FC" : ""
                opacity: Theme.darkness
                visible: opacity > 0
            }
            Image {
                id: logo
                width: 250
                sourceSize.width: 250
                fillMode: Image.PreserveAspectFit
                source: "image://artwork/logo.svg"
            }
        }

        Item {
            objectName: "splashWordmark"
            width: 300
            height: wordmark.height
            anchors.horizontalCenter: parent.horizontalCenter

            Image {
                id: wordmark
                width: 300
                sourceSize.width: 300
                fillMode: Image.PreserveAspectFit
                source: "image://artwork/wordmark.svg"
                opacity: 1 - Theme.darkness
            }
            // The same wordmark tinted white for the dark theme.
            Image {
                width: 300
                sourceSize.width: 300
                fillMode: Image.PreserveAspectFit
                source: Theme.darkness > 0 ? "image://artwork/wordmark.svg?tint=white" : ""
                opacity: Theme.darkness
                visible: opacity > 0
            }
        }

        Text {
            objectName: "splashTagline"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "FREEDOM NEEDS PROTECTION"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: 3
        }
    }

    Text {
        objectName: "splashStatus"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 56 }
        text: "Initializing secure connection..."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }

    // The start-up check runs once the splash has been drawn: its network
    // and TLS set-up then never delay the first frame.
    property bool checkStarted: false
    function startCheckOnce() {
        if (checkStarted)
            return
        checkStarted = true
        FirstRun.startCheck(splash)
    }
    Connections {
        target: splash.Window.window
        enabled: !splash.checkStarted
        // Qt.callLater is a function: the linter of Qt 6.4 cannot tell.
        function onFrameSwapped() { Qt.callLater(splash.startCheckOnce) } // qmllint disable type
    }
    // Without a window to draw in (or one that draws nothing), the check
    // still starts.
    Timer {
        interval: 1000
        running: !splash.checkStarted
        onTriggered: splash.startCheckOnce()
    }
}
