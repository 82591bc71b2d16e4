pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// A titled, horizontally scrolling row of filter labels; the selected one is
// filled with the accent colour.
Column {
    id: row
    property string title
    property string prefix
    property var labels: []
    property string selected
    signal chosen(string label)

    spacing: 8

    Text {
        x: 16
        text: row.title
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 15
        font.weight: Font.Bold
    }

    ListView {
        width: row.width
        height: 38
        orientation: ListView.Horizontal
        spacing: 8
        leftMargin: 16
        rightMargin: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: row.labels
        delegate: AbstractButton {
            id: chip
            required property string modelData
            readonly property bool isSelected: modelData === row.selected
            objectName: row.prefix + modelData
            width: chipText.implicitWidth + 32
            height: 36
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: row.title + " " + modelData
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: row.chosen(modelData)
            background: Rectangle {
                radius: 18
                color: chip.isSelected ? Theme.primary : Theme.card
                border.width: chip.visualFocus ? 2 : 1
                border.color: chip.visualFocus ? (chip.isSelected ? "white" : Theme.primary)
                                               : (chip.isSelected ? Theme.primary : Theme.border)
            }
            contentItem: Text { // qmllint disable deferred-property-id
                id: chipText
                text: chip.modelData
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: chip.isSelected ? "white" : Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: chip.isSelected ? Font.DemiBold : Font.Normal
            }
        }
    }
}
