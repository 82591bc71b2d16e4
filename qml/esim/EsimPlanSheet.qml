import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import DuvuzERO

// The detail sheet of one plan: a modal sheet from the bottom over a dimmed
// page, with the destination's picture, the plan's details (validity, data,
// network), the total price and "Purchase eSIM". It follows view.sheetOpen;
// closing it by a tap outside, Escape or the handle tells the view.
Popup {
    id: sheet
    property var view
    property Item page

    objectName: "esimPlanSheet"
    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: 0
    width: parent ? parent.width : 400
    height: body.implicitHeight
    y: parent ? parent.height - height : 0
    padding: 0

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    // Slides up from the bottom edge and back; shown at once without animations.
    enter: Motion.animated ? slideIn : null
    exit: Motion.animated ? slideOut : null
    readonly property Transition slideIn: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 750; duration: 220; easing.type: Easing.OutCubic } }
    readonly property Transition slideOut: Transition { NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 750; duration: 180 } }

    readonly property bool wanted: view ? view.sheetOpen : false
    onWantedChanged: wanted ? open() : close()
    onClosed: {
        if (view)
            view.closePlan()
        if (page)
            page.forceActiveFocus()
    }

    background: Rectangle {
        color: Theme.background
        radius: 24
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 24; color: parent.color }
    }

    contentItem: Column { // qmllint disable deferred-property-id
        id: body
        spacing: 14
        bottomPadding: 20
        Keys.onReturnPressed: purchase.clicked()
        Keys.onEnterPressed: purchase.clicked()

        Item {
            width: sheet.width
            height: 20
            Rectangle {
                objectName: "esimSheetHandle"
                anchors.centerIn: parent
                width: 44
                height: 5
                radius: 3
                color: Theme.border
            }
            DragHandler {
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                onActiveChanged: if (!active && translation.y > 40) sheet.close()
            }
        }

        // Full width: the software renderer cannot round a picture's corners.
        Item {
            width: sheet.width
            height: 180
            clip: true

            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.gradientStart }
                    GradientStop { position: 1; color: Theme.gradientEnd }
                }
            }
            Image {
                objectName: "esimSheetPicture"
                anchors.fill: parent
                source: sheet.view ? sheet.view.sheetImage : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                visible: status === Image.Ready
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.45; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.6) }
                }
            }
            Row {
                x: 20
                anchors { bottom: parent.bottom; bottomMargin: 14 }
                spacing: 12
                EsimCountryFlag {
                    anchors.verticalCenter: parent.verticalCenter
                    diameter: 54
                    ringed: true
                    source: sheet.view ? sheet.view.flagSource : ""
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        text: "DESTINATION"
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Font.Bold
                        font.letterSpacing: 1
                    }
                    Text {
                        objectName: "esimSheetName"
                        width: sheet.width - 140
                        text: sheet.view ? sheet.view.name : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.Bold
                    }
                }
            }
        }

        Text {
            x: 20
            text: "Plan Details"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.Bold
        }

        EsimTicketDetailRow {
            objectName: "esimSheetValidity"
            x: 20
            width: sheet.width - 40
            icon: "calendar_today"
            label: "Validity"
            value: sheet.view ? sheet.view.sheetValidity : ""
        }
        EsimTicketDetailRow {
            objectName: "esimSheetData"
            x: 20
            width: sheet.width - 40
            icon: "data_usage"
            label: "Data"
            value: sheet.view ? sheet.view.sheetData : ""
        }
        EsimTicketDetailRow {
            objectName: "esimSheetNetwork"
            x: 20
            width: sheet.width - 40
            icon: "signal_cellular_alt"
            label: "Network"
            value: "Premium 5G / 4G LTE"
        }

        Row {
            x: 20
            width: sheet.width - 40
            height: 2
            spacing: 6
            Repeater {
                model: Math.floor((sheet.width - 40) / 12)
                Rectangle { width: 6; height: 2; color: Theme.border }
            }
        }

        Item {
            x: 20
            width: sheet.width - 40
            height: 52
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: "Total Price"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
                Text {
                    objectName: "esimSheetTitle"
                    text: sheet.view ? sheet.view.sheetTitle : ""
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            Text {
                objectName: "esimSheetPrice"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: sheet.view ? sheet.view.sheetPrice : ""
                textFormat: Text.PlainText
                color: Theme.accentText
                font.family: Theme.fontFamily
                font.pixelSize: 28
                font.weight: Font.Bold
            }
        }

        Button {
            id: purchase
            objectName: "esimPurchaseButton"
            x: 20
            width: sheet.width - 40
            height: 52
            focus: true
            text: "Purchase eSIM"
            Accessible.name: "Purchase eSIM"
            onClicked: if (sheet.view) sheet.view.purchase(sheet.page)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            background: Rectangle {
                radius: 14
                border.width: purchase.visualFocus ? 2 : 0
                border.color: "white"
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.gradientStart }
                    GradientStop { position: 1; color: Theme.gradientEnd }
                }
            }
            contentItem: Text {
                text: purchase.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
            }
        }
    }
}
