import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// The plans of one destination: a collapsing header with the destination's
// picture, the duration and data filters, one card per plan, the detail
// sheet and the checkout. Everything shown comes from the page's view.
Rectangle {
    id: page
    objectName: "esimPlansScreen"
    color: Theme.background
    focus: true

    readonly property real expandedHeight: 220
    readonly property real pinnedHeight: 56

    EsimPlansView { id: view }

    Keys.onEscapePressed: (event) => { view.back(); event.accepted = true }
    Component.onCompleted: forceActiveFocus()

    ListView {
        id: list
        objectName: "esimPlanList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.plans
        spacing: 12
        bottomMargin: 24
        header: Column {
            width: list.width // qmllint disable unqualified
            spacing: 10
            bottomPadding: 8

            Item { width: 1; height: page.expandedHeight } // qmllint disable unqualified

            EsimFilterRow {
                objectName: "esimDurationFilters"
                width: parent.width
                title: "Duration"
                prefix: "durationChip_"
                labels: view.durationLabels // qmllint disable unqualified
                selected: view.durationFilter // qmllint disable unqualified
                onChosen: (label) => view.chooseDuration(label)
            }
            EsimFilterRow {
                objectName: "esimDataFilters"
                width: parent.width
                title: "Data Amount"
                prefix: "dataChip_"
                labels: view.dataLabels // qmllint disable unqualified
                selected: view.dataFilter // qmllint disable unqualified
                onChosen: (label) => view.chooseData(label)
            }
        }
        delegate: EsimPlanCard {
            x: 16
            width: list.width - 32 // qmllint disable unqualified
            onClicked: view.openPlan(index) // qmllint disable unqualified
        }
        footer: Item {
            width: list.width // qmllint disable unqualified
            height: view.loading || view.noPlans ? Math.max(160, list.height - page.expandedHeight - 160) : 0 // qmllint disable unqualified

            Spinner {
                objectName: "esimPlansLoading"
                anchors.centerIn: parent
                running: view.loading // qmllint disable unqualified
            }
            Text {
                objectName: "esimNoPlans"
                anchors.centerIn: parent
                visible: view.noPlans // qmllint disable unqualified
                text: "No plans match your filters."
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 15
            }
        }
    }

    EsimPlansHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: Math.max(page.pinnedHeight, page.expandedHeight - (list.contentY - list.originY))
        expandedHeight: page.expandedHeight
        pinnedHeight: page.pinnedHeight
        name: view.name
        flagSource: view.flagSource
        picture: view.headerImage
        onBack: view.back()
    }

    EsimPlanSheet {
        id: sheet
        view: view
        page: page
    }

    Rectangle {
        objectName: "esimCheckoutMessage"
        visible: view.checkoutMessage !== ""
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
        height: 52
        radius: 12
        color: "#C62828"
        z: 5
        Row {
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 12
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "error_outline"
                font.family: Theme.iconFontFamily
                font.pixelSize: 24
                color: "white"
            }
            Text {
                objectName: "esimCheckoutMessageText"
                anchors.verticalCenter: parent.verticalCenter
                text: view.checkoutMessage
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
    }
}
