import QtQuick
import DuvuzERO

// Stands in for a tab whose screen is not part of the client yet.
Item {
    id: placeholder
    objectName: "tabPlaceholder"
    property string tabLabel

    Text {
        objectName: "tabPlaceholderTitle"
        anchors.centerIn: parent
        text: placeholder.tabLabel
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 22
        font.weight: Font.DemiBold
    }
    Text {
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.verticalCenter; topMargin: 24 }
        text: "Coming soon"
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
}
