import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// One row of a settings section: icon, title over subtitle, and a switch or
// a chevron at the end. The whole row takes taps, Space and Enter; a switch
// row's switch forwards its own tap to the row.
AbstractButton {
    id: row

    property string glyph
    property string title
    property string subtitle
    property bool danger: false
    property bool hasSwitch: false
    property bool switchOn: false
    property bool hasChevron: true

    // The violet glyph is lightened on the dark theme's cards for contrast.
    readonly property color tint: danger ? "#E53935" : (Theme.dark ? "#B77DFF" : Theme.primary)

    width: parent ? parent.width : 0
    implicitHeight: 64
    focusPolicy: Qt.StrongFocus
    Accessible.role: hasSwitch ? Accessible.CheckBox : Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.checkable: hasSwitch
    Accessible.checked: switchOn

    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    background: Rectangle {
        radius: 14
        color: row.down ? Qt.rgba(0.557, 0.031, 0.988, 0.08) : "transparent"
        border.width: row.visualFocus ? 2 : 0
        border.color: Theme.primary
    }

    contentItem: Item { // qmllint disable deferred-property-id
        Rectangle {
            id: iconDisc
            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
            width: 38
            height: 38
            radius: 12
            color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.12)
            Text {
                anchors.centerIn: parent
                text: row.glyph
                font.family: Theme.iconFontFamily
                font.pixelSize: 20
                color: row.tint
            }
        }

        Column {
            anchors { left: iconDisc.right; leftMargin: 12; right: trailing.left; rightMargin: 8
                      verticalCenter: parent.verticalCenter }
            spacing: 2
            Text {
                objectName: "rowTitle"
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.danger ? Theme.danger : Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "rowSubtitle"
                width: parent.width
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }

        Item {
            id: trailing
            anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
            width: row.hasSwitch ? toggle.width : 24
            height: 32

            Switch {
                id: toggle
                objectName: "rowSwitch"
                anchors.centerIn: parent
                visible: row.hasSwitch
                // Shows the controller's value; a tap asks the row, never flips itself.
                checkable: false
                checked: row.switchOn
                focusPolicy: Qt.NoFocus
                Accessible.name: row.title
                onClicked: row.clicked()

                indicator: Rectangle {
                    implicitWidth: 46
                    implicitHeight: 26
                    x: toggle.leftPadding
                    y: (toggle.height - height) / 2
                    radius: 13
                    color: toggle.checked ? Theme.primary : Theme.border
                    Rectangle {
                        x: toggle.checked ? parent.width - width - 3 : 3
                        y: 3
                        width: 20
                        height: 20
                        radius: 10
                        color: "white"
                        Behavior on x { enabled: Motion.animated; NumberAnimation { duration: 120 } }
                    }
                }
            }

            Text {
                anchors.centerIn: parent
                visible: row.hasChevron && !row.hasSwitch
                text: "chevron_right"
                font.family: Theme.iconFontFamily
                font.pixelSize: 22
                color: Theme.textMuted
            }
        }
    }
}
