/*
 * Holds the parts of the account state that the sign-in, sign-up, recovery and guest flows share:
 * inputs with change signals, the generated guest credentials, the installation id, the catalogue
 * refresh and the redaction of error texts. A screen writes the inputs through the setters and
 * then calls a start method, which launches the matching flow without waiting. Values that must
 * outlast the process go through Preferences, and dispose() ends the signalling.
 */
#include "accounts/guest_auth_login_provider.h"

#include "accounts/account_panel.h"
#include "core/async.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/settings.h"

#include <QRandomGenerator>
#include <QUuid>

namespace duvuzero {

namespace {

constexpr int passwordLength = 12;
constexpr quint32 guestNumberBound = 100000;
const QString passwordAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@");

// A uniform draw from [0, bound). QRandomGenerator::bounded scales without
// rejecting, which favours some values slightly when `bound` is no power of
// two; dropping the draws below 2^32 mod bound leaves whole blocks of `bound`.
quint32 uniformBelow(quint32 bound)
{
    // 0u - bound wraps to 2^32 - bound, which has the same remainder as 2^32. For 100000 that is
    // 67296, so smaller draws are repeated and 42949 full blocks remain; for the 64 password
    // characters it is 0 and no draw is repeated. bound must not be 0.
    const quint32 threshold = (0u - bound) % bound;
    for (;;) {
        const quint32 draw = QRandomGenerator::system()->generate();
        if (draw >= threshold)
            return draw % bound;
    }
}

} // namespace

GuestAuthLoginProvider::GuestAuthLoginProvider(QObject *parent)
    : QObject(parent)
{
}

void GuestAuthLoginProvider::notifyListeners()
{
    if (!m_disposed)
        emit changed();
}

void GuestAuthLoginProvider::setEmailField(const QString &text)
{
    // An unchanged text sends no signal, so a bound input writing back what it was just given does
    // not loop.
    if (text == m_emailField)
        return;
    m_emailField = text;
    notifyListeners();
}

void GuestAuthLoginProvider::setPasswordField(const QString &text)
{
    if (text == m_passwordField)
        return;
    m_passwordField = text;
    notifyListeners();
}

void GuestAuthLoginProvider::setNameField(const QString &text)
{
    if (text == m_nameField)
        return;
    m_nameField = text;
    notifyListeners();
}

QString GuestAuthLoginProvider::getDeviceId()
{
    Preferences &preferences = Preferences::instance();
    if (const auto stored = preferences.getString(QStringLiteral("device_id")); stored && !stored->isEmpty())
        return *stored;
    const QString deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    preferences.setString(QStringLiteral("device_id"), deviceId);
    return deviceId;
}

QString GuestAuthLoginProvider::generateRandomEmail()
{
    return QStringLiteral("guest%1@%2").arg(uniformBelow(guestNumberBound)).arg(Settings::instance().guestEmailDomain);
}

QString GuestAuthLoginProvider::generateRandomPassword()
{
    QString password;
    password.reserve(passwordLength);
    for (int index = 0; index < passwordLength; ++index)
        password += passwordAlphabet.at(uniformBelow(quint32(passwordAlphabet.size())));
    return password;
}

void GuestAuthLoginProvider::dispose()
{
    // Cleared directly, because the setters would still signal while m_disposed is not yet set.
    m_emailField.clear();
    m_passwordField.clear();
    m_nameField.clear();
    m_disposed = true;
}

QCoro::Task<> GuestAuthLoginProvider::refreshCatalogue()
{
    // Copied, so that a refresh installed meanwhile cannot pull the function from under the call.
    const CatalogueRefresh refresh = m_catalogueRefresh;
    if (!refresh) {
        debugLog(QStringLiteral("No catalogue refresh installed; the catalogue stays as it is"));
        co_return;
    }
    co_await m_lifetime.guard(refresh(true));
}

QString GuestAuthLoginProvider::describe(const std::exception &error) const
{
    const Preferences &preferences = Preferences::instance();
    // The typed password is listed beside the stored one because the two can differ until login()
    // has saved it. A key that is not stored adds an empty string, which redacted() skips.
    QStringList secrets{m_passwordField};
    for (const char *key : {"password", "token", "app_account_token"})
        secrets.append(preferences.getString(QString::fromLatin1(key)).value_or(QString()));
    return accountPanel::redacted(QString::fromUtf8(error.what()), secrets);
}

void GuestAuthLoginProvider::startGuestlogin(QObject *view)
{
    detach(guestlogin(ViewRef(view)), QStringLiteral("guestlogin"));
}

void GuestAuthLoginProvider::startLogin(QObject *view)
{
    detach(login(ViewRef(view)), QStringLiteral("login"));
}

void GuestAuthLoginProvider::startSignup(QObject *view)
{
    detach(signup(ViewRef(view)), QStringLiteral("signup"));
}

void GuestAuthLoginProvider::startForgotPassword(QObject *view)
{
    detach(forgotPassword(ViewRef(view)), QStringLiteral("forgotPassword"));
}

} // namespace duvuzero
