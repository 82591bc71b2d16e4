import QtQuick
import DuvuzERO

// Renders the shared message bar: icon, then title over text, floating 20 px
// from the window's edges at the bottom. A new message replaces the shown one
// at once; each message slides in briefly.
Rectangle {
    id: bar
    objectName: "messageBar"

    property int enteredSerial: 0

    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
    height: content.implicitHeight + 28
    radius: 12
    color: MessageBar.color
    visible: MessageBar.shown

    Row {
        id: content
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                  leftMargin: 16; rightMargin: 16 }
        spacing: 12

        Text {
            id: icon
            objectName: "messageBarIcon"
            anchors.verticalCenter: parent.verticalCenter
            text: MessageBar.icon
            textFormat: Text.PlainText
            font.family: Theme.iconFontFamily
            font.pixelSize: 28
            color: Theme.onColour
        }

        Column {
            width: content.width - icon.width - content.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text {
                objectName: "messageBarTitle"
                width: parent.width
                text: MessageBar.title
                textFormat: Text.PlainText
                color: Theme.onColour
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "messageBarText"
                width: parent.width
                text: MessageBar.text
                // The panel's own words: never markup, never a fetch.
                textFormat: Text.PlainText
                // Full white: the bar colours are chosen for it to read at
                // 4.5:1; the title stands apart by size and weight.
                color: Theme.onColour
                font.family: Theme.fontFamily
                font.pixelSize: 14
                wrapMode: Text.Wrap
                visible: text.length > 0
            }
        }
    }

    transform: Translate { id: shift }

    ParallelAnimation {
        id: entrance
        NumberAnimation { target: shift; property: "y"; from: 16; to: 0; duration: 150; easing.type: Easing.OutCubic }
        NumberAnimation { target: bar; property: "opacity"; from: 0; to: 1; duration: 150 }
    }

    function enterNewMessage() {
        if (MessageBar.shown && MessageBar.serial !== bar.enteredSerial) {
            bar.enteredSerial = MessageBar.serial
            if (Motion.animated)
                entrance.restart()
        }
    }

    Connections {
        target: MessageBar
        function onChanged() { bar.enterNewMessage() }
    }

    Component.onCompleted: enterNewMessage()
}
