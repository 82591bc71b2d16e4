import QtQuick
import DuvuzERO

// One row of a plan's details (_buildTicketDetailRow): an icon in a
// tinted square, a small label above a bold value.
Row {
    id: row
    property string icon
    property string label
    property string value

    spacing: 14

    Rectangle {
        width: 40
        height: 40
        radius: 10
        color: Qt.rgba(0.557, 0.031, 0.988, Theme.dark ? 0.25 : 0.1)
        Text {
            anchors.centerIn: parent
            text: row.icon
            font.family: Theme.iconFontFamily
            font.pixelSize: 20
            color: Theme.primary
        }
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Text {
            text: row.label
            textFormat: Text.PlainText
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
        Text {
            objectName: "detailValue"
            text: row.value
            textFormat: Text.PlainText
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
    }
}
