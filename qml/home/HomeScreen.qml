import QtQuick
import DuvuzERO

// The Home tab: header, protocol chips, status line, connect button, elapsed
// time and the selected location. Everything it shows comes from Home (the
// controller's readings); taps are forwarded there.
Item {
    id: home
    objectName: "homeScreen"

    Flickable {
        id: scroller
        objectName: "homeContent"
        anchors.fill: parent
        contentHeight: column.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 20
            y: 14
            width: scroller.width - 40
            spacing: 18

            HomeHeader { anchors.horizontalCenter: parent.horizontalCenter }

            ProtocolChips {
                width: parent.width
                view: home
            }

            Text {
                objectName: "statusLine"
                width: parent.width
                height: 20
                horizontalAlignment: Text.AlignHCenter
                text: Home.statusText
                color: Home.connected ? Theme.success : (Home.blocked ? Theme.danger : Theme.textMuted)
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Medium
            }

            // The button sits in the middle of the box its glow fills at the
            // top of the pulse, and no text enters that box: the software
            // renderer redraws every text the pulsing box crosses on every
            // frame, which cost a third more than the pulse alone. Text off
            // the glow also keeps its full contrast.
            Item {
                objectName: "glowRoom"
                width: parent.width
                height: connectButton.largestGlow + 8 - 2 * column.spacing

                ConnectButton {
                    id: connectButton
                    anchors.centerIn: parent
                    view: home
                    // Keyboard: Tab reaches the button, Space or Enter taps it.
                    activeFocusOnTab: true
                    Keys.onSpacePressed: Home.tapConnect(home)
                    Keys.onReturnPressed: Home.tapConnect(home)
                    Keys.onEnterPressed: Home.tapConnect(home)
                    Accessible.role: Accessible.Button
                    Accessible.name: Home.connected ? "Disconnect" : "Connect"
                    FocusRing { cornerRadius: connectButton.width / 2 }
                }
            }

            ConnectionTimerView {
                anchors.horizontalCenter: parent.horizontalCenter
                connected: Home.connected
            }

            LocationCard { width: parent.width }
        }
    }

    LoadingOverlay {
        anchors.fill: parent
        backdrop: scroller
        active: Home.loadingServers
    }
}
