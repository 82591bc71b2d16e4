#pragma once
// Hands the account state object to the connection controller through the
// small interface the controller knows.
#include "accounts/guest_auth_login_provider.h"
#include "connection/account_state.h"

namespace duvuzero {

class AccountStateAdapter final : public AccountState {
public:
    explicit AccountStateAdapter(GuestAuthLoginProvider &auth) : m_auth(auth) {}
    QCoro::Task<> getGuestUser() override { return m_auth.getGuestUser(); }
    QCoro::Task<> getUser() override { return m_auth.getUser(); }
    bool isGuest() const override { return m_auth.isGuest(); }
    // The guest login with no screen to leave: the user stays where they are.
    QCoro::Task<> renewGuestAccount() override { return m_auth.guestlogin(ViewRef()); }
    QString accountEmail() const override
    {
        if (m_auth.isGuest())
            return m_auth.guestUser() ? m_auth.guestUser()->email.value_or(QString()) : QString();
        return m_auth.users().empty() ? QString() : m_auth.users().front().email;
    }

private:
    GuestAuthLoginProvider &m_auth;
};

} // namespace duvuzero
