import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// "Global eSIM": the store's destinations with a search, the banner and the
// "Trending Now" strip. Everything shown comes from the page's view; taps
// and typing are forwarded there.
Rectangle {
    id: page
    objectName: "esimCountriesScreen"
    color: Theme.background

    EsimCountriesView { id: view }

    Keys.onEscapePressed: (event) => { view.back(); event.accepted = true }
    Component.onCompleted: searchField.forceActiveFocus()

    Item {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56

        EsimIconButton {
            objectName: "esimBackButton"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            glyph: "arrow_back"
            Accessible.name: "Back"
            onClicked: view.back()
        }
        Text {
            objectName: "esimTitle"
            anchors.centerIn: parent
            text: "Global eSIM"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }

    TextField {
        id: searchField
        objectName: "esimSearchField"
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; margins: 16; topMargin: 4 }
        height: 48
        focus: true
        leftPadding: 44
        rightPadding: text.length > 0 ? 44 : 14
        placeholderText: "Where are you traveling?"
        placeholderTextColor: Theme.textMuted
        color: Theme.text
        selectionColor: Theme.primary
        font.family: Theme.fontFamily
        font.pixelSize: 14
        Accessible.name: "Search destinations"
        background: Rectangle {
            radius: 14
            color: Theme.card
            border.width: searchField.activeFocus ? 2 : 1
            border.color: searchField.activeFocus ? Theme.primary : Theme.border
        }
        onTextChanged: view.search(text)

        Text {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            text: "search"
            font.family: Theme.iconFontFamily
            font.pixelSize: 22
            color: Theme.textMuted
        }
        EsimIconButton {
            objectName: "esimClearButton"
            visible: searchField.text.length > 0
            anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
            glyph: "cancel"
            iconColor: Theme.textMuted
            iconSize: 20
            Accessible.name: "Clear search"
            onClicked: searchField.clear()
        }
    }

    Item {
        id: content
        anchors { left: parent.left; right: parent.right; top: searchField.bottom; bottom: parent.bottom; topMargin: 12 }

        Spinner {
            objectName: "esimCountriesLoading"
            anchors.centerIn: parent
            running: view.loading
        }

        Text {
            objectName: "esimNoDestinations"
            anchors.centerIn: parent
            visible: view.empty
            text: "No destinations found."
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }

        ListView {
            id: list
            objectName: "esimDestinationList"
            anchors.fill: parent
            visible: !view.loading && !view.empty
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: view.destinations
            spacing: 10
            bottomMargin: 20
            header: Column {
                width: list.width // qmllint disable unqualified
                spacing: 16
                bottomPadding: 12
                // The banner and strip come and go with the search text and
                // the arriving list: show the list from its top then.
                onHeightChanged: list.positionViewAtBeginning() // qmllint disable unqualified

                EsimBanner {
                    visible: !view.searching // qmllint disable unqualified
                    x: 16
                    width: parent.width - 32
                }

                Column {
                    objectName: "esimTrendingSection"
                    visible: !view.searching && view.trending.count > 0 // qmllint disable unqualified
                    width: parent.width
                    spacing: 10

                    Row {
                        x: 16
                        spacing: 6
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "local_fire_department"
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 20
                            color: "#FF7A1A"
                        }
                        Text {
                            objectName: "esimTrendingHeading"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Trending Now"
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 16
                            font.weight: Font.Bold
                        }
                    }

                    ListView {
                        id: strip
                        objectName: "esimTrendingStrip"
                        width: parent.width
                        height: 112
                        orientation: ListView.Horizontal
                        spacing: 10
                        leftMargin: 16
                        rightMargin: 16
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: view.trending // qmllint disable unqualified
                        delegate: EsimTrendingCard {
                            onClicked: view.chooseTrending(index) // qmllint disable unqualified
                        }
                    }
                }

                Text {
                    objectName: "esimListHeading"
                    x: 16
                    text: view.heading // qmllint disable unqualified
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }
            }
            delegate: EsimDestinationRow {
                x: 16
                width: list.width - 32 // qmllint disable unqualified
                onClicked: view.chooseDestination(index) // qmllint disable unqualified
            }
        }
    }
}
