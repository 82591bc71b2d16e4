#pragma once
// What the account screen shows: who the installation is signed in as, read
// from the account state at each change, and the entry to the eSIM store.
#include "accounts/guest_auth_login_provider.h"
#include "connection/vpn_provider.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace duvuzero {

class AccountView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(QString identityLine READ identityLine NOTIFY changed)
    Q_PROPERTY(QString emailLine READ emailLine NOTIFY changed)

public:
    AccountView(GuestAuthLoginProvider &auth, VpnProvider &vpn, QObject *parent = nullptr);
    // QML's instance: the frame's own object, installed on the engine that
    // asks (views/view_singletons.cpp).
    static AccountView *create(QQmlEngine *engine, QJSEngine *);

    bool isGuest() const { return m_auth.isGuest(); }
    // Guest: "ID: #<id>_<name> " with "Guest id" and "Guest User" standing in
    // for what the record lacks. E-mail account: "Name: " and the name in
    // upper case, or "Name: " alone before the record arrives.
    QString identityLine() const;
    // The account's address, or "No email".
    QString emailLine() const;

    Q_INVOKABLE void openEsimStore(QObject *view);

signals:
    void changed();

private:
    GuestAuthLoginProvider &m_auth;
};

} // namespace duvuzero
