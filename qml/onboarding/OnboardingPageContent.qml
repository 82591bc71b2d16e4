import QtQuick
import DuvuzERO

// One onboarding page: the picture (violet halo in the dark theme), the
// title with its highlight in italics, and the description, centred.
Item {
    id: page
    property string image
    property string title
    property string highlight
    property string description
    property bool isDark: false

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                  verticalCenterOffset: -20; leftMargin: 28; rightMargin: 28 }
        spacing: 22

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 280
            height: 240
            Image {
                anchors.centerIn: parent
                width: 420
                height: 360
                sourceSize.width: width
                sourceSize.height: height
                source: page.isDark ? "image://artwork/" + page.image + "?glow=8E08FC" : ""
                visible: page.isDark
                opacity: 0.8
            }
            Image {
                objectName: "pageImage"
                anchors.fill: parent
                sourceSize.width: 280
                sourceSize.height: 240
                source: "image://artwork/" + page.image
            }
        }

        Text {
            objectName: "pageTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: page.highlight.length > 0 ? 30 : 27
            font.weight: Font.Bold
            lineHeight: 1.1
            text: {
                const escape = s => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/\n/g, "<br>")
                const title = escape(page.title)
                if (page.highlight.length === 0)
                    return title
                return title + "<i><font color=\"" + Theme.primary + "\">" + escape(page.highlight) + "</font></i>"
            }
        }

        Text {
            objectName: "pageDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.description
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.25
        }
    }
}
