import QtQuick
import DuvuzERO

// The collapsing header of the plans page: the destination's picture (or the
// accent gradient) faded towards the page at the bottom, the back button on
// a dark disc, and the round flag with the name. It shrinks from
// `expandedHeight` to `pinnedHeight` as the page scrolls.
Item {
    id: header
    property real expandedHeight: 220
    property real pinnedHeight: 56
    property string name
    property url flagSource
    property url picture
    signal back()

    // 0 expanded, 1 pinned.
    readonly property real collapse: Math.min(1, Math.max(0, (expandedHeight - height) / (expandedHeight - pinnedHeight)))

    objectName: "esimPlansHeader"
    clip: true
    z: 2

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.gradientStart }
            GradientStop { position: 1; color: Theme.gradientEnd }
        }
    }
    Image {
        id: photo
        objectName: "esimHeaderPicture"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: header.expandedHeight
        source: header.picture
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: status === Image.Ready
    }
    // Dims the picture, more when pinned, so the white title reads on any picture.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35 + 0.2 * header.collapse)
    }
    // The picture fades into the page at the bottom edge while expanded.
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 12
        opacity: 1 - header.collapse
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Theme.background }
        }
    }

    EsimIconButton {
        objectName: "esimPlansBackButton"
        x: 8
        y: 8
        glyph: "arrow_back"
        iconColor: "white"
        discColor: Qt.rgba(0, 0, 0, 0.4)
        Accessible.name: "Back"
        onClicked: header.back()
    }

    Row {
        id: title
        x: 16 + (56 - 16) * header.collapse
        y: header.height - 56 + 8 * header.collapse
        height: 40
        spacing: 10
        EsimCountryFlag {
            anchors.verticalCenter: parent.verticalCenter
            diameter: 28
            ringed: true
            source: header.flagSource
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: titleText.width
            height: titleText.height
            // A soft dark copy under the name: a shadow the software renderer can draw.
            Text {
                x: 1
                y: 1
                width: titleText.width
                text: titleText.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Qt.rgba(0, 0, 0, 0.45)
                font: titleText.font
            }
            Text {
                id: titleText
                objectName: "esimPlansTitle"
                width: header.width - title.x - 60
                text: header.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 20 - 3 * header.collapse
                font.weight: Font.Bold
            }
        }
    }
}
