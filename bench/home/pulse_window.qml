import QtQuick

// The yardstick of the idle benchmark: a 400 x 750 window with the connected
// connect button's glow (140 px x 1.6) scaled 1.0 -> 1.15 -> 1.0 over 2 s
// each way, ease-in-out, for ever.
Window {
    width: 400
    height: 750
    visible: true
    color: "white"

    Image {
        anchors.centerIn: parent
        width: 140 * 1.6
        height: width
        sourceSize: Qt.size(280, 280)
        source: "qrc:/pulse/glow.svg"
        SequentialAnimation on scale {
            loops: Animation.Infinite
            NumberAnimation { from: 1.0; to: 1.15; duration: 2000; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.15; to: 1.0; duration: 2000; easing.type: Easing.InOutQuad }
        }
    }
}
