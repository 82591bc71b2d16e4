pragma ComponentBehavior: Bound

import QtQuick
import DuvuzERO

// The terms, numbered, then the agreement row and "Accept & Continue",
// which does nothing until the row was tapped. From the keyboard: the
// agreement row has the focus when the screen opens; Space or Enter ticks
// it, Tab moves to the button (once it can be used) and back, Space or Enter
// accepts; the arrows and Page Up/Down scroll the terms.
Item {
    id: consent
    objectName: "consentScreen"

    property bool agreed: false

    Component.onCompleted: agreementRow.forceActiveFocus()

    // Brings a focused control fully into view inside the scrolling terms.
    function reveal(item) {
        const top = item.mapToItem(column, 0, 0).y + column.y
        const bottom = top + item.height
        const margin = 12
        if (top - margin < scroller.contentY)
            scroller.contentY = Math.max(0, top - margin)
        else if (bottom + margin > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height, bottom + margin - scroller.height)
    }
    function scrollBy(step) {
        scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, scroller.contentY + step))
    }
    Keys.onUpPressed: scrollBy(-48)
    Keys.onDownPressed: scrollBy(48)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
            scrollBy(event.key === Qt.Key_PageUp ? -scroller.height * 0.9 : scroller.height * 0.9)
            event.accepted = true
        }
    }
    readonly property var points: [
        "By using DUVUZERO, you agree not to engage in any illegal activities.",
        "DUVUZERO follows a strict No-Log Policy. We do not track, store, or share your browsing history, personal data, or online activities.",
        "Your User Name is used only to personalize your profile display within the app and is never shared with third parties.",
        "DUVUZERO collects limited non-personal data (such as device type, app version, and connection timestamps) to improve performance, ensure stability, and enhance user experience.",
        "No personal or sensitive data is collected or shared. All data collected is anonymized and used only for app functionality improvements.",
        "We do not sell, rent, or share your Email ID, User Name, or any personal information with third parties for advertising or marketing purposes.",
        "By continuing, you consent to the collection and use of this non-personal information as described.",
        "You must be of legal age to use VPN services, as per the laws of your country.",
        "DUVUZERO is provided \"as-is\" without warranties, and we are not liable for any damages arising from the use of the service.",
        "DUVUZERO may suspend or terminate access for any misuse or violation of these terms."
    ]

    Text {
        id: title
        objectName: "consentTitle"
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 28 }
        horizontalAlignment: Text.AlignHCenter
        text: "User Consent"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 22
        font.weight: Font.Bold
    }
    Rectangle {
        id: divider
        anchors { left: parent.left; right: parent.right; top: title.bottom; topMargin: 16 }
        height: 1
        color: Theme.border
    }

    Flickable {
        id: scroller
        objectName: "consentScroller"
        anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
        contentHeight: column.height + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 22
            y: 18
            width: scroller.width - 44
            spacing: 14

            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Please read and accept our terms to continue"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }

            Repeater {
                model: consent.points
                delegate: Row {
                    id: point
                    required property string modelData
                    required property int index
                    objectName: "consentPoint" + (index + 1)
                    width: column.width
                    spacing: 12
                    Rectangle {
                        width: 24
                        height: 24
                        radius: 12
                        color: Qt.rgba(0.557, 0.031, 0.988, 0.12)
                        Text {
                            anchors.centerIn: parent
                            text: point.index + 1
                            color: Theme.accentText
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        objectName: "consentPointText"
                        width: parent.width - 36
                        wrapMode: Text.Wrap
                        text: point.modelData
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        lineHeight: 1.2
                    }
                }
            }

            Rectangle {
                id: agreementRow
                objectName: "agreementRow"
                width: parent.width
                activeFocusOnTab: true
                KeyNavigation.tab: consent.agreed ? accept : agreementRow
                KeyNavigation.backtab: consent.agreed ? accept : agreementRow
                Keys.onSpacePressed: consent.agreed = !consent.agreed
                Keys.onReturnPressed: consent.agreed = !consent.agreed
                Keys.onEnterPressed: consent.agreed = !consent.agreed
                onActiveFocusChanged: if (activeFocus) consent.reveal(agreementRow)
                Accessible.role: Accessible.CheckBox
                Accessible.name: agreementText.text
                Accessible.checkable: true
                Accessible.checked: consent.agreed
                height: agreementText.height + 28
                radius: 14
                color: Theme.card
                border.width: consent.agreed ? 2 : 1
                border.color: consent.agreed ? Theme.primary : Theme.border

                Rectangle {
                    id: check
                    objectName: "agreementCheck"
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    radius: 12
                    color: consent.agreed ? Theme.primary : "transparent"
                    border.width: consent.agreed ? 0 : 2
                    border.color: Theme.textMuted
                    Text {
                        anchors.centerIn: parent
                        visible: consent.agreed
                        text: "check"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 18
                        color: "white"
                    }
                }
                Text {
                    id: agreementText
                    anchors { left: check.right; leftMargin: 12; right: parent.right; rightMargin: 14
                              verticalCenter: parent.verticalCenter }
                    wrapMode: Text.Wrap
                    text: "I have read and agree to all the terms and conditions"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: consent.agreed = !consent.agreed
                }
                FocusRing { cornerRadius: agreementRow.radius }
            }

            Rectangle {
                id: accept
                objectName: "acceptButton"
                readonly property bool canAccept: consent.agreed
                width: parent.width
                height: 52
                activeFocusOnTab: canAccept
                KeyNavigation.tab: agreementRow
                KeyNavigation.backtab: agreementRow
                Keys.onSpacePressed: accept.activate()
                Keys.onReturnPressed: accept.activate()
                Keys.onEnterPressed: accept.activate()
                onActiveFocusChanged: if (activeFocus) consent.reveal(accept)
                Accessible.role: Accessible.Button
                Accessible.name: "Accept & Continue"
                function activate() {
                    if (accept.canAccept)
                        FirstRun.acceptConsent(consent)
                }
                radius: 14
                opacity: canAccept ? 1 : 0.45
                color: Theme.border
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    visible: accept.canAccept
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Theme.gradientStart }
                        GradientStop { position: 1; color: Theme.gradientEnd }
                    }
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "check_circle"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 20
                        color: accept.canAccept ? "white" : Theme.textMuted
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Accept & Continue"
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: accept.canAccept ? "white" : Theme.textMuted
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: accept.canAccept
                    onClicked: accept.activate()
                }
                FocusRing { cornerRadius: accept.radius }
            }
        }
    }
}
