import QtQuick
import DuvuzERO

// "Connection Time" above the elapsed time, which ConnectionTimer keeps.
Column {
    id: view
    objectName: "connectionTimer"
    property alias connected: timer.connected
    spacing: 2

    ConnectionTimer { id: timer }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Connection Time"
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
    Text {
        objectName: "connectionTimerText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: timer.text
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 28
        font.weight: Font.DemiBold
    }
}
