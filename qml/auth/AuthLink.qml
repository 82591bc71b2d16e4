import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// A tappable text in the primary colour (with an optional leading icon).
AbstractButton {
    id: link

    property string label
    property string leadingIcon

    // The violet is too dark for small text on black: lighter in the dark theme.
    readonly property color accent: Theme.dark ? "#B77DFF" : Theme.primary

    implicitWidth: row.implicitWidth + 8
    implicitHeight: 32
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Link
    Accessible.name: label
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: link.visualFocus ? 2 : 0
        border.color: Theme.primary
    }
    contentItem: Item { // qmllint disable deferred-property-id
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: link.leadingIcon !== ""
                text: link.leadingIcon
                font.family: Theme.iconFontFamily
                font.pixelSize: 18
                color: link.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: link.label
                color: link.accent
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                font.underline: link.hovered
            }
        }
    }
}
