import QtQuick
import DuvuzERO

// The title and its one-line subtitle, left-aligned.
Column {
    property string title
    property string subtitle

    width: parent ? parent.width : 0
    spacing: 6

    Text {
        objectName: "authTitle"
        width: parent.width
        text: parent.title
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 28
        font.weight: Font.Bold
    }
    Text {
        objectName: "authSubtitle"
        width: parent.width
        text: parent.subtitle
        elide: Text.ElideRight
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
}
