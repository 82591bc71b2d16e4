import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// One destination of the list: the flag, the name and a forward badge.
AbstractButton {
    id: row
    required property int index
    required property string name
    required property string code
    required property url flagSource

    objectName: "esimDestinationRow"
    height: 68
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: name
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 16
        color: row.down ? Theme.surface : Theme.card
        border.width: row.visualFocus ? 2 : 1
        border.color: row.visualFocus ? Theme.primary : Theme.border
    }
    contentItem: Item { // qmllint disable deferred-property-id
        EsimCountryFlag {
            id: flag
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            diameter: 44
            source: row.flagSource
        }
        Text {
            objectName: "esimDestinationName"
            anchors { left: flag.right; leftMargin: 14; right: badge.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Rectangle {
            id: badge
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            width: 30
            height: 30
            radius: 15
            color: Qt.rgba(0.557, 0.031, 0.988, Theme.dark ? 0.25 : 0.1)
            Text {
                anchors.centerIn: parent
                text: "arrow_forward"
                font.family: Theme.iconFontFamily
                font.pixelSize: 16
                color: Theme.primary
            }
        }
    }
}
