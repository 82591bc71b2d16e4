#pragma once
// The account state: the generated guest account, sign-in, sign-up and
// password recovery against the panel, and the e-mail, password and name
// inputs that the account screens share. One instance lives for the process.
#include "core/lifetime.h"
#include "core/view_ref.h"
#include "panel/guest_user_model.h"
#include "panel/user_model.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace duvuzero {

class GuestAuthLoginProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(QString emailField READ emailField WRITE setEmailField NOTIFY changed)
    Q_PROPERTY(QString passwordField READ passwordField WRITE setPasswordField NOTIFY changed)
    Q_PROPERTY(QString nameField READ nameField WRITE setNameField NOTIFY changed)

public:
    // Asks the connection controller for the server catalogue. The app
    // installs it at start-up, e.g. [&vpn](bool force) { return vpn.getServersPlease(force); }
    // (a plain lambda returning the controller's task, not a lambda coroutine).
    using CatalogueRefresh = std::function<QCoro::Task<>(bool forceRefresh)>;

    explicit GuestAuthLoginProvider(QObject *parent = nullptr);

    void setCatalogueRefresh(CatalogueRefresh refresh) { m_catalogueRefresh = std::move(refresh); }

    bool isLoading() const { return m_isLoading; }
    bool isGuest() const { return m_isGuest; }
    // The signed-in e-mail account: at most one record.
    const std::vector<UserModel> &users() const { return m_users; }
    const std::optional<GuestUser> &guestUser() const { return m_guestUser; }

    QString emailField() const { return m_emailField; }
    QString passwordField() const { return m_passwordField; }
    QString nameField() const { return m_nameField; }
    void setEmailField(const QString &text);
    void setPasswordField(const QString &text);
    void setNameField(const QString &text);

    // The installation's id, a version-4 UUID made and stored on first use.
    QString getDeviceId();
    // "guest<0..99999>@<guest e-mail domain>".
    QString generateRandomEmail();
    // 12 characters from letters, digits, "!" and "@".
    QString generateRandomPassword();

    // The flows. None fails towards its caller: a failure is a log line and,
    // where the screens need to know, one message bar over `view`.
    QCoro::Task<> guestlogin(ViewRef view);
    QCoro::Task<> getGuestUser();
    QCoro::Task<> login(ViewRef view);
    QCoro::Task<> signup(ViewRef view);
    QCoro::Task<> forgotPassword(ViewRef view);
    QCoro::Task<> getUser();
    QCoro::Task<> createLink(QString accessToken, ViewRef view);

    // Releases the three inputs; afterwards the object notifies no one.
    void dispose();

    // For QML: start a flow with the screen that asked, without waiting.
    Q_INVOKABLE void startGuestlogin(QObject *view);
    Q_INVOKABLE void startLogin(QObject *view);
    Q_INVOKABLE void startSignup(QObject *view);
    Q_INVOKABLE void startForgotPassword(QObject *view);

signals:
    void changed();

private:
    void notifyListeners();
    QCoro::Task<> refreshCatalogue();
    // The error's text with every secret this object knows replaced.
    QString describe(const std::exception &error) const;

    bool m_isLoading = false;
    bool m_isGuest = false;
    std::vector<UserModel> m_users;
    std::optional<GuestUser> m_guestUser;
    QString m_emailField;
    QString m_passwordField;
    QString m_nameField;
    bool m_disposed = false;
    CatalogueRefresh m_catalogueRefresh;
    // Every wait of a flow goes through it (core/lifetime.h); declared last,
    // so it is marked gone before any other member is destroyed.
    Lifetime m_lifetime;
};

} // namespace duvuzero
