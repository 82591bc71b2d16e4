import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// A round icon-only button of the eSIM pages (back, clear): a Material icon
// on a disc, reachable with Tab, with a visible focus ring.
AbstractButton {
    id: button
    property string glyph: "arrow_back"
    property color discColor: "transparent"
    property color iconColor: Theme.text
    property real iconSize: 22

    width: 40
    height: 40
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: width / 2
        color: button.down ? Qt.rgba(0.557, 0.031, 0.988, 0.2) : button.discColor
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.primary
    }
    contentItem: Text {
        text: button.glyph
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.iconFontFamily
        font.pixelSize: button.iconSize
        color: button.iconColor
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
