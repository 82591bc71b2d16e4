pragma ComponentBehavior: Bound

import QtQuick
import DuvuzERO

// A titled card of settings rows, a thin divider between rows.
Column {
    id: section

    property string title
    default property alias rows: card.data

    width: parent ? parent.width : 0
    spacing: 8

    Text {
        objectName: "sectionTitle"
        leftPadding: 4
        text: section.title
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    Rectangle {
        width: parent.width
        height: card.height + 8
        radius: 16
        color: Theme.card
        border.width: 1
        border.color: Theme.border

        Column {
            id: card
            x: 4
            y: 4
            width: parent.width - 8
        }

        // Dividers between the visible rows.
        Repeater {
            model: card.visibleChildren.length > 1 ? card.visibleChildren.length - 1 : 0
            delegate: Rectangle {
                required property int index
                x: 62
                y: 4 + card.visibleChildren[index].y + card.visibleChildren[index].height
                width: parent.width - 76
                height: 1
                color: Theme.border
            }
        }
    }
}
