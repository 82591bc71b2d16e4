import QtQuick
import DuvuzERO

// The card above the destinations: "INSTANT SETUP", "Roam the World".
Rectangle {
    objectName: "esimBanner"
    height: 132
    radius: 20
    clip: true
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.gradientStart }
        GradientStop { position: 1; color: Theme.gradientEnd }
    }

    Text {
        anchors { right: parent.right; rightMargin: -14; verticalCenter: parent.verticalCenter }
        text: "flight_takeoff"
        font.family: Theme.iconFontFamily
        font.pixelSize: 120
        color: Qt.rgba(1, 1, 1, 0.16)
    }

    Column {
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Rectangle {
            width: tag.implicitWidth + 16
            height: 22
            radius: 11
            color: Qt.rgba(1, 1, 1, 0.22)
            Text {
                id: tag
                anchors.centerIn: parent
                text: "INSTANT SETUP"
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.weight: Font.Bold
                font.letterSpacing: 0.8
            }
        }
        Text {
            text: "Roam the World"
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Text {
            text: "Zero roaming fees. Instant data."
            color: Qt.rgba(1, 1, 1, 0.85)
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }
}
