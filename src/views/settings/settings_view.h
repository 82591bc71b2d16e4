#pragma once
// What the settings screen shows and what its taps do: the switches
// held by the connection controller, the rows that depend on the account
// kind, the links, the sign-out dialog and the delete-account sheet.
#include "accounts/guest_auth_login_provider.h"
#include "connection/vpn_provider.h"
#include "core/lifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace duvuzero {

class SettingsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
    Q_PROPERTY(bool dnsProtection READ dnsProtection NOTIFY changed)
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY changed)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
    Q_PROPERTY(bool allowLocalNetwork READ allowLocalNetwork NOTIFY changed)
    Q_PROPERTY(QString protocolTitle READ protocolTitle NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool signOutDialogOpen READ signOutDialogOpen NOTIFY changed)
    Q_PROPERTY(bool deleteSheetOpen READ deleteSheetOpen NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)

public:
    SettingsView(VpnProvider &vpn, GuestAuthLoginProvider &auth, QObject *parent = nullptr);
    // QML's instance: the frame's own object, installed on the engine that
    // asks (views/view_singletons.cpp).
    static SettingsView *create(QQmlEngine *engine, QJSEngine *);

    bool isGuest() const { return m_auth.isGuest(); }
    bool autoConnect() const { return m_vpn.autoConnectOn; }
    bool dnsProtection() const { return m_vpn.dnsLeakProtection; }
    bool darkMode() const { return m_vpn.darkMode; }
    bool killSwitch() const { return m_vpn.killSwitchOn(); }
    bool allowLocalNetwork() const { return m_vpn.localNetworkAllowed(); }
    // The protocol's title as the protocol screen names it ("Stealth", ...).
    QString protocolTitle() const;
    static QString versionText() { return QStringLiteral("Version 1.1.2"); }
    bool signOutDialogOpen() const { return m_signOutDialogOpen; }
    bool deleteSheetOpen() const { return m_deleteSheetOpen; }
    bool deleting() const { return m_deleting; }

    // A fresh settings screen starts with no dialog or sheet open.
    Q_INVOKABLE void screenShown();

    Q_INVOKABLE void tapAutoConnect();
    Q_INVOKABLE void tapDnsProtection();
    Q_INVOKABLE void tapDarkMode();
    // The kill switch's two switches: the service is asked, so a refusal
    // shows as a bar over `view`.
    Q_INVOKABLE void tapKillSwitch(QObject *view);
    Q_INVOKABLE void tapAllowLocalNetwork(QObject *view);
    // Opens the named page on top; a page this build does not have yet
    // shows a message bar instead.
    Q_INVOKABLE void openPage(const QString &screen, QObject *view);
    Q_INVOKABLE void openWebsite(QObject *view);
    Q_INVOKABLE void openPrivacyPolicy(QObject *view);

    Q_INVOKABLE void _showSignOutDialog();
    Q_INVOKABLE void closeSignOutDialog();
    Q_INVOKABLE void confirmSignOut(QObject *view);

    Q_INVOKABLE void _showDeleteAccountBottomSheet();
    // Closes the sheet unless a deletion runs.
    Q_INVOKABLE void closeDeleteSheet();
    Q_INVOKABLE void tapDelete(QObject *view);

    // Hands `url` to the browser; tells the user when that failed.
    bool _openExternalUrl(const QUrl &url, ViewRef view);
    QCoro::Task<bool> _deleteAccountNow(ViewRef view);
    // The "Delete" button's flow, to its end.
    QCoro::Task<> deleteThenSignOut(ViewRef view);

signals:
    void changed();

private:
    void setDeleting(bool deleting);

    VpnProvider &m_vpn;
    GuestAuthLoginProvider &m_auth;
    bool m_signOutDialogOpen = false;
    bool m_deleteSheetOpen = false;
    bool m_deleting = false;
    Lifetime m_lifetime; // last: marks the view gone before its members go
};

} // namespace duvuzero
