pragma ComponentBehavior: Bound

import QtQuick
import DuvuzERO

// The terms, numbered, then the agreement row and "Accept & Continue",
// which does nothing until the row was tapped.
Item {
    id: consent
    objectName: "consentScreen"

    property bool agreed: false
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
                            color: Theme.primary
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
                objectName: "agreementRow"
                width: parent.width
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
            }

            Rectangle {
                id: accept
                objectName: "acceptButton"
                readonly property bool canAccept: consent.agreed
                width: parent.width
                height: 52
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
                    onClicked: FirstRun.acceptConsent(consent)
                }
            }
        }
    }
}
