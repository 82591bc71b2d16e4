#include "views/account/account_view.h"

#include "views/navigation/open_page.h"

namespace duvuzero {

namespace {

const QString noEmail = QStringLiteral("No email");

QString orFallback(const std::optional<QString> &value, const QString &fallback)
{
    return value && !value->isEmpty() ? *value : fallback;
}

} // namespace

AccountView::AccountView(GuestAuthLoginProvider &auth, VpnProvider &vpn, QObject *parent)
    : QObject(parent), m_auth(auth)
{
    // Rebuilt when either state object notifies.
    connect(&auth, &GuestAuthLoginProvider::changed, this, &AccountView::changed);
    connect(&vpn, &VpnProvider::changed, this, &AccountView::changed);
}

QString AccountView::identityLine() const
{
    if (m_auth.isGuest()) {
        const std::optional<GuestUser> &guest = m_auth.guestUser();
        const QString id = guest && guest->id ? QString::number(*guest->id) : QStringLiteral("Guest id");
        const QString name = orFallback(guest ? guest->name : std::nullopt, QStringLiteral("Guest User"));
        return QStringLiteral("ID: #") + id + QLatin1Char('_') + name + QLatin1Char(' ');
    }
    const auto &users = m_auth.users();
    return QStringLiteral("Name: ") + (users.empty() ? QString() : users.front().name.toUpper());
}

// "No email" stands only for a record that is not there (or a guest record
// without the member); a loaded record's address is shown as it is, empty too.
QString AccountView::emailLine() const
{
    if (m_auth.isGuest()) {
        const std::optional<GuestUser> &guest = m_auth.guestUser();
        return guest && guest->email ? *guest->email : noEmail;
    }
    const auto &users = m_auth.users();
    return users.empty() ? noEmail : users.front().email;
}

void AccountView::openEsimStore(QObject *view)
{
    openPage(QStringLiteral("EsimCountriesScreen"), ViewRef(view));
}

} // namespace duvuzero
