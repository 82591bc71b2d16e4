import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// One destination of the "Trending Now" strip: the flag and the name.
AbstractButton {
    id: card
    required property int index
    required property string name
    required property url flagSource

    objectName: "esimTrendingCard"
    width: 104
    height: 112
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: name
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 18
        color: card.down ? Theme.surface : Theme.card
        border.width: card.visualFocus ? 2 : 1
        border.color: card.visualFocus ? Theme.primary : Theme.border
    }
    contentItem: Column {
        topPadding: 14
        spacing: 10
        EsimCountryFlag {
            anchors.horizontalCenter: parent.horizontalCenter
            diameter: 54
            source: card.flagSource
        }
        Text {
            objectName: "esimTrendingName"
            width: card.width - 16
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: card.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
}
