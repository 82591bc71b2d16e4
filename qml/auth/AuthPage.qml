import QtQuick
import DuvuzERO

// The frame of the three account screens: the back button, then the content
// in a scrolling column. Enter anywhere on the form runs `submit`; the first
// input takes the keyboard focus whenever the screen is shown.
Item {
    id: page

    default property alias content: column.data
    property AuthField firstField

    signal submit()

    Keys.onReturnPressed: page.submit()
    Keys.onEnterPressed: page.submit()

    onVisibleChanged: if (visible && firstField) firstField.takeFocus()
    Component.onCompleted: if (visible && firstField) firstField.takeFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.height + 110
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        AuthBackButton {
            x: 20
            y: 20
        }

        Column {
            id: column
            x: 24
            y: 92
            width: scroller.width - 48
            spacing: 20
        }
    }
}
