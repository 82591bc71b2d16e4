pragma ComponentBehavior: Bound

import QtQuick
import DuvuzERO

// "All" and "Full Mask" side by side; the selected one filled with the
// accent colour. Left and right move between them, Enter or Space chooses.
FocusScope {
    id: row
    objectName: "filterRow"
    height: 38
    activeFocusOnTab: true

    Row {
        anchors.fill: parent
        spacing: 10

        Repeater {
            id: choices
            model: Servers.filterChoices
            delegate: Rectangle {
                id: chip
                required property string modelData
                required property int index
                readonly property bool selected: Servers.selectedFilter === modelData
                objectName: "filter" + modelData.replace(" ", "")
                width: (row.width - 10) / 2
                height: row.height
                radius: 12
                focus: selected
                color: selected ? Theme.primary : Theme.card
                border.width: activeFocus ? 2 : 1
                border.color: activeFocus ? (selected ? Theme.text : Theme.primary) : Theme.border
                Accessible.role: Accessible.Button
                Accessible.name: modelData
                Accessible.checkable: true
                Accessible.checked: selected

                Text {
                    objectName: "filterLabel"
                    anchors.centerIn: parent
                    text: chip.modelData
                    color: chip.selected ? "white" : Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: Servers.chooseFilter(chip.modelData)
                }
                Keys.onReturnPressed: Servers.chooseFilter(modelData)
                Keys.onEnterPressed: Servers.chooseFilter(modelData)
                Keys.onSpacePressed: Servers.chooseFilter(modelData)
                Keys.onLeftPressed: if (index > 0) choices.itemAt(index - 1).forceActiveFocus()
                Keys.onRightPressed: if (index < choices.count - 1) choices.itemAt(index + 1).forceActiveFocus()
            }
        }
    }
}
