pragma ComponentBehavior: Bound

import QtQuick
import DuvuzERO

// The rows, built only as they scroll into view. From the keyboard, Up and
// Down move between rows and Enter chooses the current one.
ListView {
    id: list
    objectName: "serverList"
    property Item view

    model: Servers.rows
    clip: true
    spacing: 10
    topMargin: 2
    bottomMargin: 16
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: true
    currentIndex: -1
    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
    Accessible.role: Accessible.List
    Accessible.name: "Servers"

    delegate: ServerRow {
        x: 20
        width: list.width - 40
        focused: list.activeFocus && ListView.isCurrentItem
        onChosen: Servers.chooseRow(index, list.view)
    }

    Keys.onReturnPressed: if (currentIndex >= 0) Servers.chooseRow(currentIndex, view)
    Keys.onEnterPressed: if (currentIndex >= 0) Servers.chooseRow(currentIndex, view)
}
