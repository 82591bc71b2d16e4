import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// The Settings tab: switches, protocol, links and the account actions. What
// it shows comes from SettingsView; taps are forwarded there.
Item {
    id: settings
    objectName: "settingsScreen"

    Flickable {
        id: scroller
        objectName: "settingsContent"
        anchors.fill: parent
        contentHeight: column.height + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 18
            y: 22
            width: scroller.width - 36
            spacing: 18

            Column {
                width: parent.width
                spacing: 4
                Text {
                    objectName: "settingsHeading"
                    text: "Settings"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 26
                    font.weight: Font.Bold
                }
                Text {
                    text: "Configure your app preferences"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
            }

            SettingsSection {
                title: "VPN Settings"
                SettingsRow {
                    objectName: "rowAutoConnect"
                    glyph: "bolt"
                    title: "Auto Connect"
                    subtitle: "Connect automatically on startup"
                    hasSwitch: true
                    switchOn: SettingsView.autoConnect
                    onClicked: SettingsView.tapAutoConnect()
                }
                SettingsRow {
                    objectName: "rowDnsProtection"
                    glyph: "shield"
                    title: "DNS Protection"
                    subtitle: "Block ads and malware"
                    hasSwitch: true
                    switchOn: SettingsView.dnsProtection
                    onClicked: SettingsView.tapDnsProtection()
                }
                SettingsRow {
                    objectName: "rowKillSwitch"
                    glyph: "vpn_lock"
                    title: "Kill Switch"
                    subtitle: "Block internet if the VPN drops"
                    hasSwitch: true
                    switchOn: SettingsView.killSwitch
                    onClicked: SettingsView.tapKillSwitch(settings)
                }
                SettingsRow {
                    objectName: "rowAllowLocalNetwork"
                    visible: SettingsView.killSwitch
                    glyph: "devices"
                    title: "Allow local network"
                    subtitle: "Reach devices on your network"
                    hasSwitch: true
                    switchOn: SettingsView.allowLocalNetwork
                    onClicked: SettingsView.tapAllowLocalNetwork(settings)
                }
            }

            SettingsSection {
                title: "General"
                SettingsRow {
                    objectName: "rowProtocol"
                    glyph: "swap_horiz"
                    title: "Protocol"
                    subtitle: SettingsView.protocolTitle
                    onClicked: SettingsView.openPage("ProtocolSelectionScreen", settings)
                }
                SettingsRow {
                    objectName: "rowDarkMode"
                    glyph: "dark_mode"
                    title: "Dark Mode"
                    subtitle: "Smooth night experience"
                    hasSwitch: true
                    switchOn: SettingsView.darkMode
                    onClicked: SettingsView.tapDarkMode()
                }
                SettingsRow {
                    objectName: "rowLaunchAtLogin"
                    glyph: "power_settings_new"
                    title: "Launch at login"
                    subtitle: "Start in the tray when you log in"
                    hasSwitch: true
                    switchOn: LaunchAtLogin.enabled
                    onClicked: LaunchAtLogin.toggle()
                }
                SettingsRow {
                    objectName: "rowEsim"
                    glyph: "sim_card"
                    title: "eSIM Data Plans"
                    subtitle: "Prepaid mobile data for traveling"
                    onClicked: SettingsView.openPage("EsimCountriesScreen", settings)
                }
            }

            SettingsSection {
                title: "Support & Info"
                SettingsRow {
                    objectName: "rowFeedback"
                    glyph: "rate_review"
                    title: "Feedback"
                    subtitle: "Help us improve your experience"
                    onClicked: SettingsView.openPage("FeedbackScreen", settings)
                }
                SettingsRow {
                    objectName: "rowAbout"
                    glyph: "info"
                    title: "About"
                    subtitle: SettingsView.versionText
                    onClicked: SettingsView.openWebsite(settings)
                }
                SettingsRow {
                    objectName: "rowPrivacy"
                    glyph: "privacy_tip"
                    title: "Privacy Policy"
                    subtitle: "Read our terms and privacy rules"
                    onClicked: SettingsView.openPrivacyPolicy(settings)
                }
                SettingsRow {
                    objectName: "rowDeleteAccount"
                    visible: !SettingsView.isGuest
                    glyph: "delete_forever"
                    title: "Delete Account"
                    subtitle: "Permanently remove your account"
                    danger: true
                    onClicked: SettingsView._showDeleteAccountBottomSheet()
                }
                SettingsRow {
                    objectName: "rowSignIn"
                    visible: SettingsView.isGuest
                    glyph: "login"
                    title: "Sign In"
                    subtitle: "Sign in to access all the features"
                    onClicked: SettingsView.openPage("SignInScreen", settings)
                }
            }

            SettingsButton {
                objectName: "signOutButton"
                visible: !SettingsView.isGuest
                width: parent.width
                height: 52
                filled: true
                text: "Sign Out"
                Accessible.name: "Sign Out"
                contentItem: Row { // qmllint disable deferred-property-id
                    spacing: 10
                    Item { width: (parent.width - signOutIcon.width - signOutLabel.width - 10) / 2; height: 1 }
                    Text {
                        id: signOutIcon
                        anchors.verticalCenter: parent.verticalCenter
                        text: "logout"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 20
                        color: "white"
                    }
                    Text {
                        id: signOutLabel
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Sign Out"
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                }
                onClicked: SettingsView._showSignOutDialog()
            }
        }
    }

    SignOutDialog { id: signOutDialog; view: settings }
    DeleteAccountSheet { id: deleteSheet; view: settings }

    // The dialog and the sheet follow SettingsView's flags.
    function follow() {
        if (SettingsView.signOutDialogOpen && !signOutDialog.visible)
            signOutDialog.open()
        else if (!SettingsView.signOutDialogOpen && signOutDialog.visible)
            signOutDialog.close()
        if (SettingsView.deleteSheetOpen && !deleteSheet.visible)
            deleteSheet.open()
        else if (!SettingsView.deleteSheetOpen && deleteSheet.visible)
            deleteSheet.close()
    }

    Connections {
        target: SettingsView
        function onChanged() { settings.follow() }
    }

    // Keeps a row reached by Tab in view.
    Connections {
        target: settings.Window.window
        function onActiveFocusItemChanged() {
            const item = settings.Window.activeFocusItem
            if (!item || !scroller.contentItem || !item.visible)
                return
            let parent = item.parent
            while (parent && parent !== scroller.contentItem)
                parent = parent.parent
            if (!parent)
                return
            const top = item.mapToItem(scroller.contentItem, 0, 0).y
            if (top < scroller.contentY)
                scroller.contentY = Math.max(0, top - 12)
            else if (top + item.height > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(scroller.contentHeight - scroller.height, top + item.height - scroller.height + 12)
        }
    }

    Component.onCompleted: SettingsView.screenShown()
}
