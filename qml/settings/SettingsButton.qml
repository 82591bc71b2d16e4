import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// A rounded button of the settings dialogs: filled (red) or outlined, with
// a visible keyboard focus; Enter presses it like Space does.
Button {
    id: button

    property bool filled: false
    // Deep enough for its white label to read at 4.5:1.
    property color tint: "#C62828"
    property bool busy: false

    implicitHeight: 46
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Item { // qmllint disable deferred-property-id
        implicitWidth: label.implicitWidth
        Text {
            id: label
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            color: button.filled ? "white" : Theme.text
            opacity: button.enabled ? 1 : 0.5
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Spinner {
            objectName: "buttonBusy"
            anchors.centerIn: parent
            width: 22
            height: 22
            running: button.busy
            white: button.filled
        }
    }

    background: Rectangle {
        radius: 14
        color: button.filled ? (button.down ? Qt.darker(button.tint, 1.15) : button.tint) : "transparent"
        opacity: button.enabled || button.busy ? 1 : 0.6
        border.width: button.visualFocus ? 3 : (button.filled ? 0 : 1)
        border.color: button.visualFocus ? Theme.primary : Theme.border
    }
}
