import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// The search box: icon, field and, while the controller holds a search
// text, a round clear button. The field starts with the controller's text
// and hands every change to it.
Rectangle {
    id: box
    objectName: "searchBox"
    property alias field: field
    height: 50
    radius: 14
    color: Theme.card
    border.width: field.activeFocus ? 2 : 1
    border.color: field.activeFocus ? Theme.primary : Theme.border

    function forceFieldFocus() { field.forceActiveFocus() }

    Text {
        id: icon
        anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
        text: "search"
        font.family: Theme.iconFontFamily
        font.pixelSize: 22
        color: Theme.textMuted
    }

    TextField {
        id: field
        objectName: "searchField"
        anchors {
            left: icon.right
            leftMargin: 8
            right: clear.visible ? clear.left : parent.right
            rightMargin: 8
            verticalCenter: parent.verticalCenter
        }
        placeholderText: "Search location..."
        placeholderTextColor: Theme.textMuted
        color: Theme.text
        selectionColor: Theme.primary
        selectedTextColor: "white"
        font.family: Theme.fontFamily
        font.pixelSize: 14
        background: null
        leftPadding: 0
        rightPadding: 0
        selectByMouse: true
        Accessible.name: "Search location"
        Component.onCompleted: text = Servers.searchQuery
        onTextChanged: Servers.search(text)
        KeyNavigation.tab: clear.visible ? clear : box.KeyNavigation.tab
    }

    Rectangle {
        id: clear
        objectName: "clearSearchButton"
        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
        width: 28
        height: 28
        radius: 14
        visible: Servers.clearShown
        color: Theme.border
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: "Clear search"
        KeyNavigation.tab: box.KeyNavigation.tab

        function press() {
            Servers.clearSearch()
            field.text = ""
            field.forceActiveFocus()
        }

        Text {
            anchors.centerIn: parent
            text: "close"
            font.family: Theme.iconFontFamily
            font.pixelSize: 16
            color: Theme.text
        }
        MouseArea {
            anchors.fill: parent
            onClicked: clear.press()
        }
        Keys.onReturnPressed: clear.press()
        Keys.onEnterPressed: clear.press()
        Keys.onSpacePressed: clear.press()
    }
}
