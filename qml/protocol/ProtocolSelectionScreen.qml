pragma ComponentBehavior: Bound

import QtQuick
import DuvuzERO

// The protocol page: back button, title, and the four cards named by use.
// The marks follow the controller's protocol, so a refused change (a tunnel
// is up) visibly changes nothing. While a server list loads, a layer over
// everything takes every tap. Escape closes the page.
FocusScope {
    id: screen
    objectName: "protocolSelectionScreen"
    focus: true

    // The list starts on the current protocol's card, so the focus (shown
    // once the keyboard is used) sits on the marked card, not on another.
    Component.onCompleted: {
        const entries = ProtocolChoice.cards
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i].protocol === ProtocolChoice.current)
                cards.currentIndex = i
        }
        cards.forceActiveFocus()
    }
    Keys.onEscapePressed: event => {
        event.accepted = true
        AppNavigator.pop()
    }

    Rectangle {
        id: page
        anchors.fill: parent
        color: Theme.background

        Item {
            id: header
            x: 16
            y: 16
            width: parent.width - 32
            height: 44

            Rectangle {
                id: back
                objectName: "protocolBackButton"
                width: 44
                height: 44
                radius: 22
                color: Theme.card
                border.width: activeFocus ? 2 : 1
                border.color: activeFocus ? Theme.primary : Theme.border
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "Back"
                KeyNavigation.tab: cards
                Keys.onReturnPressed: AppNavigator.pop()
                Keys.onEnterPressed: AppNavigator.pop()
                Keys.onSpacePressed: AppNavigator.pop()
                Text {
                    anchors.centerIn: parent
                    text: "arrow_back"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 22
                    color: Theme.text
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: AppNavigator.pop()
                }
            }

            Text {
                objectName: "protocolTitle"
                anchors.centerIn: parent
                text: "Select protocol"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
        }

        ListView {
            id: cards
            objectName: "protocolCards"
            anchors {
                left: parent.left
                right: parent.right
                top: header.bottom
                topMargin: 14
                bottom: parent.bottom
            }
            // Room for the focus ring outside the first and last cards.
            topMargin: 6
            bottomMargin: 6
            model: ProtocolChoice.cards
            spacing: 14
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            keyNavigationEnabled: true
            KeyNavigation.tab: back
            Accessible.role: Accessible.List
            Accessible.name: "Protocols"

            delegate: ProtocolCard {
                x: 16
                width: cards.width - 32
                focused: cards.activeFocus && ListView.isCurrentItem
                onChosen: ProtocolChoice.choose(modelData.protocol)
            }
            Keys.onReturnPressed: ProtocolChoice.choose(model[currentIndex].protocol)
            Keys.onEnterPressed: ProtocolChoice.choose(model[currentIndex].protocol)
            Keys.onSpacePressed: ProtocolChoice.choose(model[currentIndex].protocol)
        }
    }

    LoadingOverlay {
        anchors.fill: parent
        backdrop: page
        active: ProtocolChoice.loading
    }
}
