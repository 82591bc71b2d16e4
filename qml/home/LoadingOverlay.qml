import QtQuick
import DuvuzERO

// While the catalogue loads: the screen behind blurred and dimmed, a card
// with a spinner and the loading texts. It takes every tap.
Item {
    id: overlay
    objectName: "loadingOverlay"
    property Item backdrop
    property bool active: false
    visible: active

    // A blur made by drawing the screen small and scaling it back up.
    ShaderEffectSource {
        anchors.fill: parent
        sourceItem: overlay.active ? overlay.backdrop : null
        textureSize.width: Math.round(Math.max(1, width / 10))
        textureSize.height: Math.round(Math.max(1, height / 10))
        smooth: true
        live: true
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
    }
    MouseArea {
        objectName: "loadingOverlayTapArea"
        anchors.fill: parent
        // Only while shown: a hover-enabled item makes Qt Quick deliver the
        // pointer's position through the tree on every frame of the pulse.
        hoverEnabled: overlay.active
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        objectName: "loadingCard"
        anchors.centerIn: parent
        width: 250
        height: cardContent.height + 48
        radius: 20
        color: Theme.card

        Column {
            id: cardContent
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 10

            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 44
                height: 44
                running: overlay.active
            }
            Text {
                objectName: "loadingTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Loading Servers"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "loadingText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Fetching the best servers\nfor your connection"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Repeater {
                    model: 3
                    Rectangle {
                        required property int index
                        width: 8
                        height: 8
                        radius: 4
                        color: Theme.primary
                        opacity: 0.35 + index * 0.3
                    }
                }
            }
        }
    }
}
