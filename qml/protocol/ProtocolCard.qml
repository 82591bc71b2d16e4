import QtQuick
import DuvuzERO

// One protocol: its icon on a coloured tile, the title, the text and the
// mark. The current protocol's card has a gradient border and a filled
// check mark and does not react to taps.
Item {
    id: card
    required property var modelData
    required property int index
    readonly property bool current: ProtocolChoice.current === modelData.protocol
    property bool focused: false
    signal chosen()

    objectName: "protocolCard" + modelData.title
    height: body.height + 4
    Accessible.role: Accessible.Button
    Accessible.name: modelData.title
    Accessible.checked: current

    readonly property var tints: ["#2EBD6B", "#1E88E5", "#F57C00", "#8E08FC"]

    // The border: the brand gradient for the current card, a plain line
    // otherwise. The keyboard focus is a ring of its own outside the card.
    Rectangle {
        anchors.fill: parent
        radius: 18
        color: Theme.border
        gradient: card.current ? brand : null
        Gradient {
            id: brand
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.gradientStart }
            GradientStop { position: 1; color: Theme.gradientEnd }
        }
    }

    Rectangle {
        id: body
        x: 2
        y: 2
        width: parent.width - 4
        height: Math.max(84, texts.height + 32)
        radius: 16
        color: Theme.card

        Rectangle {
            id: tile
            objectName: "protocolTile"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 48
            height: 48
            radius: 12
            color: card.tints[card.index % card.tints.length]
            Text {
                anchors.centerIn: parent
                text: card.modelData.icon
                font.family: Theme.iconFontFamily
                font.pixelSize: 26
                color: "white"
            }
        }

        Column {
            id: texts
            anchors {
                left: tile.right
                leftMargin: 14
                right: mark.left
                rightMargin: 12
                verticalCenter: parent.verticalCenter
            }
            spacing: 4
            Text {
                objectName: "protocolCardTitle"
                width: parent.width
                text: card.modelData.title
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "protocolCardText"
                width: parent.width
                wrapMode: Text.WordWrap
                text: card.modelData.text
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }

        Rectangle {
            id: mark
            objectName: card.current ? "protocolMarkChecked" : "protocolMarkEmpty"
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            width: 26
            height: 26
            radius: 13
            color: card.current ? Theme.primary : "transparent"
            border.width: card.current ? 0 : 2
            border.color: Theme.textMuted
            Text {
                anchors.centerIn: parent
                visible: card.current
                text: "check"
                font.family: Theme.iconFontFamily
                font.pixelSize: 18
                color: "white"
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: !card.current
        onClicked: card.chosen()
    }

    FocusRing {
        objectName: "protocolFocusRing"
        cornerRadius: 18
        focused: card.focused
    }
}
