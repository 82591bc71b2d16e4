import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// One plan: the data figure, the validity, the price with "Select", a ribbon
// on unlimited plans and an accent border on premium ones.
AbstractButton {
    id: card
    required property int index
    required property string figure
    required property string amountLabel
    required property string validity
    required property string price
    required property bool premium
    required property string ribbon

    objectName: "esimPlanCard"
    height: 100
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: figure + " " + amountLabel + ", " + validity + ", " + price
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 18
        color: card.down ? Theme.surface : Theme.card
        border.width: card.visualFocus || card.premium ? 2 : 1
        border.color: card.visualFocus || card.premium ? Theme.primary : Theme.border
    }

    contentItem: Item { // qmllint disable deferred-property-id
        Column {
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - priceColumn.width - 40
            spacing: 8
            Row {
                spacing: 8
                Text {
                    objectName: "esimPlanFigure"
                    anchors.baseline: label.baseline
                    text: card.figure
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 30
                    font.weight: Font.Bold
                }
                Text {
                    id: label
                    objectName: "esimPlanAmountLabel"
                    text: card.amountLabel
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
            }
            Row {
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "timer"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 16
                    color: Theme.textMuted
                }
                Text {
                    objectName: "esimPlanValidity"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.validity
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
            }
        }

        Column {
            id: priceColumn
            anchors { right: parent.right; rightMargin: 18; verticalCenter: parent.verticalCenter }
            spacing: 6
            Text {
                objectName: "esimPlanPrice"
                anchors.right: parent.right
                text: card.price
                textFormat: Text.PlainText
                color: Theme.accentText
                font.family: Theme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Row {
                anchors.right: parent.right
                spacing: 2
                Text {
                    text: "Select"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "arrow_forward"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 14
                    color: Theme.textMuted
                }
            }
        }
    }

    Rectangle {
        objectName: "esimPlanRibbon"
        visible: card.ribbon !== ""
        anchors { top: parent.top; right: parent.right }
        width: ribbonText.implicitWidth + 20
        height: 20
        radius: 10
        color: card.premium ? Theme.primary : Theme.gradientStart
        // Square on the card's corner side.
        Rectangle { anchors { left: parent.left; bottom: parent.bottom } width: 10; height: 10; color: parent.color }
        Text {
            id: ribbonText
            anchors.centerIn: parent
            text: card.ribbon
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.weight: Font.Bold
            font.letterSpacing: 0.6
        }
    }
}
