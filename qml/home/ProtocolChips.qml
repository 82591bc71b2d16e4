pragma ComponentBehavior: Bound

import QtQuick
import DuvuzERO

// The four protocol chips; the controller's protocol is highlighted. A tap
// (or Space or Enter on the focused chip) asks the controller, which refuses
// while a tunnel is up or a flow runs.
Row {
    id: chips
    objectName: "protocolChips"
    property Item view
    spacing: 8

    readonly property var entries: [
        { label: "Gaming", icon: "sports_esports" },
        { label: "Web", icon: "language" },
        { label: "Stealth", icon: "visibility_off" },
        { label: "Streaming", icon: "live_tv" }
    ]

    Repeater {
        model: chips.entries
        delegate: Rectangle {
            id: chip
            required property var modelData
            readonly property bool selected: Home.selectedChip === modelData.label
            objectName: "chip" + modelData.label
            width: (chips.width - chips.spacing * 3) / 4
            // Keyboard: Tab reaches each chip, Space or Enter chooses it.
            activeFocusOnTab: true
            Keys.onSpacePressed: Home.tapChip(chip.modelData.label, chips.view)
            Keys.onReturnPressed: Home.tapChip(chip.modelData.label, chips.view)
            Keys.onEnterPressed: Home.tapChip(chip.modelData.label, chips.view)
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.label
            Accessible.checkable: true
            Accessible.checked: selected
            height: 64
            radius: 14
            color: selected ? Theme.primary : Theme.card
            border.width: selected ? 0 : 1
            border.color: Theme.border

            Column {
                anchors.centerIn: parent
                spacing: 4
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: chip.modelData.icon
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 22
                    color: chip.selected ? "white" : Theme.primary
                }
                Text {
                    objectName: "chipLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: chip.modelData.label
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: chip.selected ? "white" : Theme.text
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: Home.tapChip(chip.modelData.label, chips.view)
            }
            FocusRing { cornerRadius: chip.radius }
        }
    }
}
