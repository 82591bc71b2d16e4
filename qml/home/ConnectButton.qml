import QtQuick
import DuvuzERO

// The 140 px connect button: a plain disc in a thin gradient ring, or when
// connected a gradient disc in a wider translucent ring; a spinner while a
// flow runs; a glow behind it that pulses without end while it is seen.
Item {
    id: button
    objectName: "connectButton"
    property Item view
    readonly property bool connected: Home.connected
    readonly property bool busy: Home.busy

    width: 140
    height: 140

    // Paused while the window is hidden or minimized, so an unseen screen
    // costs nothing.
    readonly property bool seen: WindowActivity.seen && button.visible

    // The pulse's largest scale, and the side of the box the connected glow
    // fills at that scale: Home keeps its text outside that box.
    readonly property real pulsePeak: 1.15
    readonly property real connectedGlowSide: width * 1.6
    readonly property real largestGlow: connectedGlowSide * pulsePeak

    Image {
        objectName: "connectGlow"
        anchors.centerIn: parent
        width: button.connected ? button.connectedGlowSide : button.width * 1.5
        height: width
        sourceSize.width: 280
        sourceSize.height: 280
        source: "image://artwork/glow.svg"
        opacity: button.connected ? 1 : 0.7
        smooth: true

        // 1.0 -> 1.15 -> 1.0, two seconds each way, straight on the scale:
        // a frame of the pulse moves this one node and evaluates nothing.
        SequentialAnimation on scale {
            objectName: "pulse"
            running: button.seen
            loops: Animation.Infinite
            NumberAnimation { from: 1.0; to: button.pulsePeak; duration: 2000; easing.type: Easing.InOutQuad }
            NumberAnimation { from: button.pulsePeak; to: 1.0; duration: 2000; easing.type: Easing.InOutQuad }
        }
    }

    // The button's face is drawn once into a layer: the glow pulsing under it
    // then costs a blend, not a repaint of the gradients. The layer is drawn
    // at its own size, so smoothing would change no pixel; with it the
    // software renderer takes its scaling path, which spreads every frame's
    // blend over worker threads and wakes them all sixty times a second.
    Item {
        id: face
        anchors.fill: parent
        layer.enabled: true
        layer.smooth: false

        Rectangle {
            id: ring
            objectName: "connectRing"
            anchors.fill: parent
            radius: width / 2
            opacity: button.connected ? 0.35 : 1
            Behavior on opacity { enabled: Motion.animated; NumberAnimation { duration: 300 } }
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.gradientStart }
                GradientStop { position: 1; color: Theme.gradientEnd }
            }
        }

        Rectangle {
            id: disc
            objectName: "connectDisc"
            property real ringWidth: button.connected ? 12 : 4
            Behavior on ringWidth { enabled: Motion.animated; NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            anchors.centerIn: parent
            width: parent.width - 2 * ringWidth
            height: width
            radius: width / 2
            color: Theme.background

            Rectangle {
                objectName: "connectDiscFill"
                anchors.fill: parent
                radius: parent.radius
                visible: button.connected
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.gradientStart }
                    GradientStop { position: 1; color: Theme.gradientEnd }
                }
            }
        }

        Text {
            objectName: "connectLabel"
            anchors.centerIn: parent
            visible: !button.busy
            text: button.connected ? "CONNECTED" : "CONNECT"
            color: button.connected ? "white" : Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.Bold
            font.letterSpacing: 1.2
        }
    }

    Spinner {
        objectName: "connectSpinner"
        anchors.centerIn: parent
        width: 48
        height: 48
        running: button.busy
        white: button.connected
    }

    MouseArea {
        objectName: "connectTapArea"
        anchors.fill: parent
        onClicked: Home.tapConnect(button.view)
    }
}
