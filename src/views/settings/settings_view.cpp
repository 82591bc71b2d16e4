/*
 * Answers the settings screen's taps and keeps the open state of its dialog and sheet. Switch taps
 * go straight to the VPN controller, and the screen reads the values back from there once a
 * changed signal is passed on. Sign-out and account deletion run as detached tasks, so a tap
 * returns before they finish. Deletion moves from the open sheet to the deleting flag, and ends
 * either with the sheet still open or with a sign-out.
 */
#include "views/settings/settings_view.h"

#include "accounts/account_deletion.h"
#include "core/async.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/settings.h"
#include "platform/url_opener.h"
#include "views/home/home_view.h"
#include "views/navigation/open_page.h"

namespace duvuzero {

SettingsView::SettingsView(VpnProvider &vpn, GuestAuthLoginProvider &auth, QObject *parent)
    : QObject(parent), m_vpn(vpn), m_auth(auth)
{
    // The switch and account readings have no copy here, so both sources' signals are passed on to
    // refresh them.
    connect(&vpn, &VpnProvider::changed, this, &SettingsView::changed);
    connect(&auth, &GuestAuthLoginProvider::changed, this, &SettingsView::changed);
}

QString SettingsView::protocolTitle() const
{
    return HomeView::chipForProtocol(m_vpn.protocol);
}

void SettingsView::screenShown()
{
    m_signOutDialogOpen = false;
    m_deleteSheetOpen = false;
    m_deleting = false;
    emit changed();
}

void SettingsView::tapAutoConnect()
{
    m_vpn.toggleAutoConnectState();
}

void SettingsView::tapDnsProtection()
{
    m_vpn.toggleDnsLeakProtection();
}

void SettingsView::tapDarkMode()
{
    m_vpn.toggleDarkMode();
}

void SettingsView::tapKillSwitch(QObject *view)
{
    m_vpn.toggleKillSwitch(view);
}

void SettingsView::tapAllowLocalNetwork(QObject *view)
{
    m_vpn.toggleAllowLocalNetwork(view);
}

void SettingsView::openPage(const QString &screen, QObject *view)
{
    // The qualifier reaches the free function; the bare name would find this member first.
    duvuzero::openPage(screen, ViewRef(view));
}

bool SettingsView::_openExternalUrl(const QUrl &url, ViewRef view)
{
    if (openExternalUrl(url))
        return true;
    customSnackbar().showCustomSnackBar(view, barIcons::error, QStringLiteral("Unable to open link right now"),
                                        QString(), barColors::red, accountDeletion::barShownFor);
    return false;
}

void SettingsView::openWebsite(QObject *view)
{
    _openExternalUrl(QUrl(Settings::instance().websiteUrl), ViewRef(view));
}

void SettingsView::openPrivacyPolicy(QObject *view)
{
    _openExternalUrl(QUrl(Settings::instance().privacyUrl), ViewRef(view));
}

void SettingsView::_showSignOutDialog()
{
    m_signOutDialogOpen = true;
    emit changed();
}

void SettingsView::closeSignOutDialog()
{
    if (!m_signOutDialogOpen)
        return;
    m_signOutDialogOpen = false;
    emit changed();
}

void SettingsView::confirmSignOut(QObject *view)
{
    // The dialog closes first, without waiting for the sign-out to end.
    closeSignOutDialog();
    detach(m_vpn.signOut(ViewRef(view)), QStringLiteral("signOut"));
}

void SettingsView::_showDeleteAccountBottomSheet()
{
    m_deleteSheetOpen = true;
    m_deleting = false;
    emit changed();
}

void SettingsView::closeDeleteSheet()
{
    // While a deletion runs the sheet stays, since it is where the outcome shows.
    if (!m_deleteSheetOpen || m_deleting)
        return;
    m_deleteSheetOpen = false;
    emit changed();
}

void SettingsView::setDeleting(bool deleting)
{
    m_deleting = deleting;
    emit changed();
}

void SettingsView::tapDelete(QObject *view)
{
    // A second tap during a deletion must not start another one.
    if (m_deleting)
        return;
    detach(deleteThenSignOut(ViewRef(view)), QStringLiteral("deleteAccount"));
}

QCoro::Task<bool> SettingsView::_deleteAccountNow(ViewRef view)
{
    return accountDeletion::deleteAccountNow(std::move(view));
}

QCoro::Task<> SettingsView::deleteThenSignOut(ViewRef view)
{
    debugLog(QStringLiteral("Delete account button tapped"));
    setDeleting(true);
    // The view is passed as a copy because it is needed again after the wait.
    const bool deleted = co_await m_lifetime.guard(_deleteAccountNow(view));
    // A screen that is gone took its sheet with it: nothing more to do.
    if (!view.object())
        co_return;
    if (!deleted) {
        debugLog(QStringLiteral("Delete account failed"));
        // The sheet stays open with its button live again, so the user can retry.
        setDeleting(false);
        co_return;
    }
    debugLog(QStringLiteral("Account deleted successfully, signing out"));
    // Set directly rather than through setDeleting(), so one signal covers both flags.
    m_deleting = false;
    m_deleteSheetOpen = false;
    emit changed();
    // The view may still exist but be off screen; then no sign-out is started from here.
    if (view.isOnScreen())
        co_await m_lifetime.guard(m_vpn.signOut(view));
}

} // namespace duvuzero
