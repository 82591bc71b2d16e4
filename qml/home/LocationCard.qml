import QtQuick
import DuvuzERO

// The selected location: its picture (a globe when there is none or it does
// not load), name, city and type; "ACTIVE" and "Change Server" while
// connected. A tap opens the Servers tab when neither connected nor busy.
Rectangle {
    id: card
    objectName: "locationCard"
    height: content.height + 28
    radius: 18
    color: Theme.card
    border.width: 1
    border.color: Home.connected ? Qt.rgba(0.557, 0.031, 0.988, 0.5) : Theme.border

    // Keyboard: the card is reached by Tab while it opens the Servers tab
    // (neither connected nor busy); Space or Enter opens it.
    activeFocusOnTab: !Home.connected && !Home.busy
    Keys.onSpacePressed: Home.tapLocationCard()
    Keys.onReturnPressed: Home.tapLocationCard()
    Keys.onEnterPressed: Home.tapLocationCard()
    Accessible.role: Accessible.Button
    Accessible.name: Home.locationName + ", " + Home.locationDetail

    MouseArea {
        objectName: "locationCardTapArea"
        anchors.fill: parent
        onClicked: Home.tapLocationCard()
    }

    Column {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 14

        Row {
            width: parent.width
            spacing: 12

            Rectangle {
                id: picture
                objectName: "locationPicture"
                width: 48
                height: 48
                radius: 24
                color: Theme.background
                border.width: 1
                border.color: Theme.border
                readonly property bool showsImage: photo.status === Image.Ready

                Image {
                    id: photo
                    objectName: "locationImage"
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    sourceSize.width: 64
                    sourceSize.height: 64
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    source: Home.locationImage
                    visible: picture.showsImage
                }
                Text {
                    objectName: "locationGlobe"
                    anchors.centerIn: parent
                    visible: !picture.showsImage
                    text: "public"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 28
                    color: Theme.primary
                }
            }

            Column {
                width: parent.width - picture.width - trailing.width - 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    objectName: "locationName"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: Home.locationName
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "locationDetail"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: Home.locationDetail
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }

            Item {
                id: trailing
                width: Home.connected ? 62 : 24
                height: 48
                Rectangle {
                    objectName: "activeBadge"
                    visible: Home.connected
                    anchors.centerIn: parent
                    width: 58
                    height: 24
                    radius: 12
                    color: Qt.rgba(0.18, 0.74, 0.42, 0.15)
                    Text {
                        anchors.centerIn: parent
                        text: "ACTIVE"
                        color: Theme.success
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Font.Bold
                    }
                }
                Text {
                    objectName: "locationChevron"
                    visible: !Home.connected
                    anchors.centerIn: parent
                    text: "chevron_right"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 24
                    color: Theme.textMuted
                }
            }
        }

        Rectangle {
            id: changeServer
            objectName: "changeServerButton"
            visible: Home.connected
            activeFocusOnTab: Home.connected
            Keys.onSpacePressed: Home.tapChangeServer()
            Keys.onReturnPressed: Home.tapChangeServer()
            Keys.onEnterPressed: Home.tapChangeServer()
            Accessible.role: Accessible.Button
            Accessible.name: "Change Server"
            width: parent.width
            height: 44
            radius: 12
            opacity: Home.busy ? 0.5 : 1
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.gradientStart }
                GradientStop { position: 1; color: Theme.gradientEnd }
            }
            Row {
                anchors.centerIn: parent
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "public"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 20
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Change Server"
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: Home.tapChangeServer()
            }
            FocusRing {
                objectName: "changeServerFocusRing"
                cornerRadius: changeServer.radius
            }
        }
    }

    FocusRing { cornerRadius: card.radius }
}
