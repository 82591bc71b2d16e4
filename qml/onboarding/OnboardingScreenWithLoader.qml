pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// Three introduction pages; the forward button moves on, and on the last
// page (or "Skip" on any page) starts the guest login, which opens the main
// frame when it succeeds.
Item {
    id: onboarding
    objectName: "onboardingScreen"

    property int currentPage: 0
    // Page changes count once the pages are built: the first page starts empty.
    property bool built: false
    Component.onCompleted: built = true
    // The ring: (page + 1) / 3 of the page shown, animated over 400 ms.
    property real ring: 0
    Behavior on ring {
        enabled: Motion.animated
        NumberAnimation { id: ringAnimation; duration: 400; easing.type: Easing.InOutQuad }
    }

    readonly property var pages: [
        { image: "onboarding-armor.svg", title: "Your Digital\n", highlight: "Armor",
          description: "Kavri VPN wraps your connection in layers of invisible strength because your privacy deserves armor." },
        { image: "onboarding-freedom.svg", title: "Digital Freedom\nUnlocked", highlight: "",
          description: "Break barriers. Bypass limits. Kavri VPN connects you to a borderless world where your digital path is truly your own." },
        { image: "onboarding-speed.svg", title: "Speed Without\nStrain", highlight: "",
          description: "Our smart routing tech gives you the speed of light without breaking your security or your flow." }
    ]

    SwipeView {
        id: pager
        objectName: "onboardingPager"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: controls.top }
        clip: true
        onCurrentIndexChanged: {
            if (!onboarding.built)
                return
            onboarding.currentPage = currentIndex
            onboarding.ring = (currentIndex + 1) / 3
        }
        Component.onCompleted: contentItem.highlightMoveDuration = Motion.animated ? 400 : 0

        Repeater {
            model: onboarding.pages
            OnboardingPageContent {
                required property var modelData
                image: modelData.image
                title: modelData.title
                highlight: modelData.highlight
                description: modelData.description
                isDark: Theme.dark
            }
        }
    }

    Item {
        id: controls
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 28 }
        height: 72

        Column {
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            spacing: 14

            PageIndicator {
                objectName: "pageIndicator"
                count: pager.count
                currentIndex: pager.currentIndex
                padding: 0
                spacing: 6
                delegate: Rectangle {
                    required property int index
                    readonly property bool active: index === pager.currentIndex
                    implicitWidth: active ? 24 : 8
                    implicitHeight: 8
                    radius: 4
                    color: active ? Theme.primary : Theme.border
                    Behavior on implicitWidth { enabled: Motion.animated; NumberAnimation { duration: 200 } }
                }
            }
            Text {
                objectName: "skipButton"
                text: "Skip"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Medium
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    onClicked: FirstRun.skip(onboarding)
                }
            }
        }

        CircularLoaderButton {
            objectName: "forwardButton"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            progress: onboarding.ring
            isDark: Theme.dark
            onTapped: {
                const next = FirstRun.forward(pager.currentIndex, onboarding)
                if (next !== pager.currentIndex) {
                    onboarding.ring = (pager.currentIndex + 1) / 3
                    pager.currentIndex = next
                }
            }
        }
    }
}
