import QtQuick
import DuvuzERO

// One city of a location: its picture in a disc (a globe when there is none
// or it does not load), the location's name, the city, and for the selected
// row an accent border, a faint accent fill and a check mark. Names are
// shown as plain text.
Rectangle {
    id: row
    objectName: "serverRow"
    required property int index
    required property string title
    required property string subtitle
    required property url image
    required property bool selected
    property bool focused: false
    signal chosen()

    // Opaque, so the ring that rounds the picture can be drawn in it.
    readonly property color fill: selected ? Qt.tint(Theme.background, Qt.rgba(0.557, 0.031, 0.988, 0.08))
                                           : Theme.card
    height: 72
    radius: 16
    color: fill
    border.width: focused ? 2 : (selected ? 1.5 : 1)
    border.color: focused ? Theme.text : (selected ? Theme.primary : Theme.border)
    Accessible.role: Accessible.Button
    Accessible.name: title + ", " + subtitle
    Accessible.checked: selected

    MouseArea {
        anchors.fill: parent
        onClicked: row.chosen()
    }

    // Clipped inside the border, so the ring never covers it.
    Item {
        id: inside
        anchors.fill: parent
        anchors.margins: 2
        clip: true

        Item {
            id: picture
            objectName: "serverPicture"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 48
            height: 48
            readonly property bool showsImage: photo.status === Image.Ready

            Rectangle {
                anchors.fill: parent
                radius: 24
                color: Theme.border
            }
            Image {
                id: photo
                objectName: "serverImage"
                anchors.fill: parent
                sourceSize.width: 96
                sourceSize.height: 96
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                source: row.image
                visible: picture.showsImage
            }
            // Rounds the square picture: a ring in the row's colour over its corners.
            Rectangle {
                visible: picture.showsImage
                anchors.centerIn: parent
                width: 48 + 22
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 11
                border.color: row.fill
            }
            Text {
                objectName: "serverGlobe"
                anchors.centerIn: parent
                visible: !picture.showsImage
                text: "public"
                font.family: Theme.iconFontFamily
                font.pixelSize: 28
                color: Theme.textMuted
            }
        }
    }

    Column {
        anchors {
            left: inside.left
            leftMargin: 70
            right: check.left
            rightMargin: 10
            verticalCenter: parent.verticalCenter
        }
        spacing: 2
        Text {
            objectName: "serverRowTitle"
            width: parent.width
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: row.title
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "serverRowSubtitle"
            width: parent.width
            visible: row.subtitle !== ""
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: row.subtitle
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
    }

    Rectangle {
        id: check
        objectName: "serverRowCheck"
        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
        width: 24
        height: 24
        radius: 12
        visible: row.selected
        color: Theme.primary
        Text {
            anchors.centerIn: parent
            text: "check"
            font.family: Theme.iconFontFamily
            font.pixelSize: 16
            color: "white"
        }
    }
}
