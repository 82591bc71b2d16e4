import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import DuvuzERO

// The modal sheet from the bottom that deletes the account. While the
// deletion runs both buttons are disabled and nothing closes the sheet.
Popup {
    id: sheet
    objectName: "deleteAccountSheet"

    // The settings screen, handed to the deletion.
    property Item view

    parent: T.Overlay.overlay
    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 400
    modal: true
    focus: true
    padding: 24
    topPadding: 18
    closePolicy: SettingsView.deleting ? T.Popup.NoAutoClose : (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside)

    onClosed: SettingsView.closeDeleteSheet()
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)

    // Slides up from the bottom edge and back; shown at once without animations.
    enter: Motion.animated ? slideIn : null
    exit: Motion.animated ? slideOut : null
    readonly property Transition slideIn: Transition {
        NumberAnimation { property: "y"; from: sheet.parent.height; to: sheet.parent.height - sheet.height
                          duration: 220; easing.type: Easing.OutCubic }
    }
    readonly property Transition slideOut: Transition {
        NumberAnimation { property: "y"; to: sheet.parent.height; duration: 180 }
    }

    background: Rectangle {
        color: Theme.surface
        radius: 24
        // Square lower corners: the sheet sits on the window's bottom edge.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: Column { // qmllint disable deferred-property-id
        spacing: 14

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 4
            radius: 2
            color: Theme.border
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: Qt.rgba(0.898, 0.224, 0.208, 0.12)
            Text {
                anchors.centerIn: parent
                text: "warning"
                font.family: Theme.iconFontFamily
                font.pixelSize: 34
                color: "#E53935"
            }
        }
        Text {
            objectName: "deleteTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Delete Account?"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Text {
            objectName: "deleteText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "This action will delete your account immediately and sign you out. This cannot be undone."
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.15
        }
        Item { width: 1; height: 4 }
        Row {
            width: parent.width
            spacing: 12
            SettingsButton {
                id: cancelButton
                objectName: "deleteCancel"
                width: (parent.width - parent.spacing) / 2
                text: "Cancel"
                enabled: !SettingsView.deleting
                onClicked: SettingsView.closeDeleteSheet()
            }
            SettingsButton {
                objectName: "deleteConfirm"
                width: (parent.width - parent.spacing) / 2
                text: "Delete"
                filled: true
                enabled: !SettingsView.deleting
                busy: SettingsView.deleting
                onClicked: SettingsView.tapDelete(sheet.view)
            }
        }
        Item { width: 1; height: 4 }
    }
}
