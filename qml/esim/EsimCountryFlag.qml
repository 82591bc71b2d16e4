import QtQuick
import DuvuzERO

// The round flag of a destination (_buildCountryFlag): the store's flag of a
// two-letter code, or a light grey disc with a grey globe half the diameter
// when there is no such code or the picture does not load. `ringed` adds the
// white ring of the plans page.
Item {
    id: flag
    property url source
    property real diameter: 44
    property bool ringed: false
    readonly property bool showsPicture: picture.status === Image.Ready

    width: diameter
    height: diameter

    Rectangle {
        objectName: "flagGlobe"
        anchors.fill: parent
        radius: width / 2
        visible: !flag.showsPicture
        color: Theme.dark ? "#3A3A40" : "#E6E6EA"
        Text {
            anchors.centerIn: parent
            text: "public"
            font.family: Theme.iconFontFamily
            font.pixelSize: flag.diameter / 2
            color: Theme.dark ? "#9E9EA6" : "#8A8A92"
        }
    }

    Image {
        id: picture
        objectName: "flagPicture"
        anchors.fill: parent
        source: flag.source
        sourceSize.width: flag.diameter * 2
        sourceSize.height: flag.diameter * 2
        asynchronous: true
        smooth: true
        visible: flag.showsPicture
    }

    // A hairline keeps white flag bands apart from a white page.
    Rectangle {
        visible: !flag.ringed && flag.showsPicture
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.border
    }
    Rectangle {
        visible: flag.ringed
        anchors.fill: parent
        anchors.margins: -2
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: "white"
    }
}
