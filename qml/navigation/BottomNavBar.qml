pragma ComponentBehavior: Bound

import QtQuick
import DuvuzERO

// The main frame: the screen of the selected tab above a 65 px bar of four
// tabs. Only the selected screen exists; a tab that is left is destroyed and
// built afresh on return.
Item {
    id: frame
    objectName: "bottomNavBar"

    readonly property var tabs: [
        { label: "Home", icon: "home", screen: "HomeScreen" },
        { label: "Servers", icon: "public", screen: "ServersScreen" },
        { label: "Account", icon: "person", screen: "AccountScreen" },
        { label: "Settings", icon: "settings", screen: "SettingsScreen" }
    ]
    // The screen of the shown tab: a message bar that follows an operation
    // onto this frame belongs to it, so a change of tab still takes it away.
    readonly property alias shownScreen: body.item
    // Any index outside the four shows Home.
    readonly property int shownTab: NavProvider.currentIndex >= 0 && NavProvider.currentIndex < tabs.length
                                    ? NavProvider.currentIndex : 0

    Loader {
        id: body
        objectName: "tabBody"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bar.top }
        // Screens that later work brings are found by name; until then a
        // plain placeholder names the tab.
        readonly property url screenUrl: Screens.url(frame.tabs[frame.shownTab].screen)
        source: String(screenUrl) !== "" ? screenUrl : "TabPlaceholder.qml"
        onLoaded: if (item.hasOwnProperty("tabLabel")) item.tabLabel = frame.tabs[frame.shownTab].label
    }

    Rectangle {
        id: bar
        objectName: "navBar"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 65
        color: Theme.navBar

        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 1
            color: Theme.border
        }

        Row {
            anchors.fill: parent
            Repeater {
                model: frame.tabs
                delegate: Item {
                    id: tab
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === frame.shownTab
                    readonly property color tint: selected ? Theme.accentText : Theme.unselected
                    objectName: "tab" + modelData.label
                    width: bar.width / frame.tabs.length
                    height: bar.height
                    // Keyboard: Tab reaches each tab, Space or Enter opens it.
                    activeFocusOnTab: true
                    Keys.onSpacePressed: NavProvider.setIndex(tab.index)
                    Keys.onReturnPressed: NavProvider.setIndex(tab.index)
                    Keys.onEnterPressed: NavProvider.setIndex(tab.index)
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.label
                    Accessible.selected: selected

                    Column {
                        anchors.centerIn: parent
                        spacing: 3
                        Text {
                            objectName: "tabIcon"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 20; height: 20
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: tab.modelData.icon
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 20
                            color: tab.tint
                        }
                        Text {
                            objectName: "tabLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tab.modelData.label
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            font.weight: tab.selected ? Font.DemiBold : Font.Normal
                            color: tab.tint
                        }
                    }
                    // The whole item takes the tap, not only icon and label.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: NavProvider.setIndex(tab.index)
                    }
                    FocusRing {
                        anchors.margins: 4
                        cornerRadius: 10
                    }
                }
            }
        }
    }

    // Held-back deep links are released once the frame has been drawn.
    Connections {
        id: firstFrame
        target: frame.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            DeepLinks.markReady()
            frame.prepareTabs()
        }
    }

    // The other tabs' screens are compiled in the background once the frame
    // is shown, so the first tap on a tab only builds its items.
    property var preparedTabs: []
    function prepareTabs() {
        const prepared = []
        for (let i = 0; i < tabs.length; ++i) {
            const url = Screens.url(tabs[i].screen)
            if (i !== shownTab && String(url) !== "")
                prepared.push(Qt.createComponent(url, Component.Asynchronous))
        }
        preparedTabs = prepared
    }
}
