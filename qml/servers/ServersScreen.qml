import QtQuick
import DuvuzERO

// The Servers tab: heading, search box, the "All" / "Full Mask" choice for
// VLESS and VMess, and the list of locations (or the loading and empty
// states). Everything shown comes from Servers; taps are forwarded there.
Item {
    id: screen
    objectName: "serversScreen"

    Component.onCompleted: {
        Servers.opened()
        search.forceFieldFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Column {
        id: top
        x: 20
        y: 18
        width: parent.width - 40
        spacing: 14

        Column {
            width: parent.width
            spacing: 2
            Text {
                objectName: "serversTitle"
                text: "Servers"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 24
                font.weight: Font.Bold
            }
            Text {
                objectName: "serversSubtitle"
                text: "Choose your VPN Server"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
        }

        ServerSearchBox {
            id: search
            width: parent.width
            KeyNavigation.tab: filters.visible ? filters : list
        }

        ServerFilterRow {
            id: filters
            width: parent.width
            visible: Servers.filterChoices.length > 0
            KeyNavigation.tab: list
        }
    }

    Item {
        id: listArea
        objectName: "serversListArea"
        anchors {
            left: parent.left
            right: parent.right
            top: top.bottom
            // Without choices a 10-unit gap stands in for the filter row.
            topMargin: filters.visible ? 12 : 10
            bottom: parent.bottom
        }

        ServerList {
            id: list
            anchors.fill: parent
            visible: !Servers.loading && !Servers.empty
            view: screen
            KeyNavigation.tab: search.field
        }

        Spinner {
            objectName: "serversLoading"
            anchors.centerIn: parent
            width: 40
            height: 40
            running: Servers.loading
        }

        Column {
            objectName: "serversEmpty"
            anchors.centerIn: parent
            visible: !Servers.loading && Servers.empty
            spacing: 8
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "search_off"
                font.family: Theme.iconFontFamily
                font.pixelSize: 48
                color: Theme.textMuted
            }
            Text {
                objectName: "serversEmptyText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No servers found"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 15
            }
        }
    }
}
