import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// The Account tab: who the installation is signed in as, and the way into
// the eSIM store. Everything shown comes from AccountView.
Item {
    id: account
    objectName: "accountScreen"

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.height + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 18
            y: 22
            width: scroller.width - 36
            spacing: 20

            Text {
                objectName: "accountHeading"
                text: "My Account"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 26
                font.weight: Font.Bold
            }

            Rectangle {
                objectName: "profileCard"
                width: parent.width
                height: Math.max(avatar.height, lines.height) + 36
                radius: 20
                color: Theme.card
                border.width: 1
                border.color: Theme.border

                Item {
                    id: avatar
                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                    width: 64
                    height: 64

                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Theme.gradientStart }
                            GradientStop { position: 1; color: Theme.gradientEnd }
                        }
                        Text {
                            anchors.centerIn: parent
                            text: "person"
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 36
                            color: "white"
                        }
                    }
                    Rectangle {
                        objectName: "avatarBadge"
                        anchors { right: parent.right; bottom: parent.bottom; rightMargin: -2; bottomMargin: -2 }
                        width: 22
                        height: 22
                        radius: 11
                        color: "#FFB300"
                        border.width: 2
                        border.color: Theme.card
                        Text {
                            anchors.centerIn: parent
                            text: "star"
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 13
                            color: "white"
                        }
                    }
                }

                Column {
                    id: lines
                    anchors { left: avatar.right; leftMargin: 16; right: parent.right; rightMargin: 16
                              verticalCenter: parent.verticalCenter }
                    spacing: 4

                    Text {
                        objectName: "identityLine"
                        width: parent.width
                        text: AccountView.identityLine
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "emailLine"
                        width: parent.width
                        text: AccountView.emailLine
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                    }
                    Row {
                        objectName: "statusLine"
                        visible: AccountView.isGuest
                        spacing: 6
                        Text {
                            objectName: "statusText"
                            text: "Guest User"
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: "#2EBD6B"
                        }
                    }
                }
            }

            AbstractButton {
                id: esimCard
                objectName: "esimCard"
                width: parent.width
                height: 78
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: "eSIM Data Plans"
                Accessible.description: "Prepaid digital SIMs for global travel"
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: AccountView.openEsimStore(account)

                background: Rectangle {
                    radius: 20
                    color: esimCard.down ? Qt.rgba(0.557, 0.031, 0.988, 0.08) : Theme.card
                    border.width: esimCard.visualFocus ? 2 : 1
                    border.color: esimCard.visualFocus ? Theme.primary : Theme.border
                }
                contentItem: Item { // qmllint disable deferred-property-id
                    Rectangle {
                        id: esimIcon
                        x: 18
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 44
                        radius: 14
                        color: Qt.rgba(0.557, 0.031, 0.988, 0.12)
                        Text {
                            anchors.centerIn: parent
                            text: "sim_card"
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 24
                            color: Theme.dark ? "#B77DFF" : Theme.primary
                        }
                    }
                    Column {
                        anchors { left: esimIcon.right; leftMargin: 14; right: chevron.left; rightMargin: 8
                                  verticalCenter: parent.verticalCenter }
                        spacing: 2
                        Text {
                            width: parent.width
                            text: "eSIM Data Plans"
                            elide: Text.ElideRight
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        Text {
                            width: parent.width
                            text: "Prepaid digital SIMs for global travel"
                            elide: Text.ElideRight
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                    Text {
                        id: chevron
                        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                        text: "chevron_right"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 24
                        color: Theme.textMuted
                    }
                }
            }
        }
    }
}
