import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// The full-width main button in the brand gradient. While the account state
// is busy it shows a white busy indicator instead of its label and stays
// tappable: a tap always runs the operation again.
AbstractButton {
    id: button
    objectName: "mainButton"

    property string label

    width: parent ? parent.width : 0
    height: 56
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 16
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.gradientStart }
            GradientStop { position: 1; color: Theme.gradientEnd }
        }
        opacity: button.down ? 0.85 : 1
        // The keyboard focus: a ring just outside the button.
        Rectangle {
            anchors { fill: parent; margins: -4 }
            radius: parent.radius + 4
            color: "transparent"
            border.width: 2
            border.color: Theme.primary
            visible: button.visualFocus
        }
    }
    contentItem: Item {
        Text {
            objectName: "mainButtonLabel"
            anchors.centerIn: parent
            visible: !GuestAuthLoginProvider.isLoading
            text: button.label
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.Bold
            font.letterSpacing: 1
        }
        Spinner {
            objectName: "mainButtonBusy"
            anchors.centerIn: parent
            width: 26
            height: 26
            white: true
            running: GuestAuthLoginProvider.isLoading
        }
    }
}
