import QtQuick
import DuvuzERO

// The brand header: logo, wordmark (white in the dark theme) and tagline.
Column {
    objectName: "homeHeader"
    spacing: 6

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        Image {
            objectName: "homeLogo"
            width: 34
            height: 37
            sourceSize.width: width
            sourceSize.height: height
            source: "image://artwork/logo.svg"
        }
        Image {
            objectName: "homeWordmark"
            anchors.verticalCenter: parent.verticalCenter
            width: 150
            sourceSize.width: 150
            fillMode: Image.PreserveAspectFit
            source: Theme.dark ? "image://artwork/wordmark.svg?tint=white" : "image://artwork/wordmark.svg"
        }
    }
    Text {
        objectName: "homeTagline"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "FREEDOM NEEDS PROTECTION"
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 10
        font.letterSpacing: 2.5
        font.weight: Font.Medium
    }
}
