import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// The circular back button at the top left: closes the screen.
AbstractButton {
    id: back
    objectName: "backButton"

    width: 44
    height: 44
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: "Back"
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: AppNavigator.pop()

    background: Rectangle {
        radius: width / 2
        color: back.down ? Theme.border : Theme.surface
        border.width: back.visualFocus ? 2 : 1
        border.color: back.visualFocus ? Theme.primary : Theme.border
    }
    contentItem: Text {
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: "arrow_back"
        font.family: Theme.iconFontFamily
        font.pixelSize: 22
        color: Theme.text
    }
}
