import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import DuvuzERO

// "Sign Out" asks once more; Escape or "Cancel" keep the user signed in.
Dialog {
    id: dialog
    objectName: "signOutDialog"

    // The settings screen, handed to the sign-out.
    property Item view

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 320
    modal: true
    focus: true
    padding: 22
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    onClosed: SettingsView.closeSignOutDialog()
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)

    background: Rectangle {
        radius: 20
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }

    contentItem: Column { // qmllint disable deferred-property-id
        spacing: 12
        Text {
            objectName: "signOutTitle"
            width: parent.width
            text: "Sign Out"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 19
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Are you sure you want to sign out?"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        Item { width: 1; height: 6 }
        Row {
            width: parent.width
            spacing: 10
            SettingsButton {
                id: cancelButton
                objectName: "signOutCancel"
                width: (parent.width - parent.spacing) / 2
                text: "Cancel"
                onClicked: dialog.close()
            }
            SettingsButton {
                objectName: "signOutConfirm"
                width: (parent.width - parent.spacing) / 2
                text: "Sign Out"
                filled: true
                onClicked: {
                    dialog.close()
                    SettingsView.confirmSignOut(dialog.view)
                }
            }
        }
    }
}
