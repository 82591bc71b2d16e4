#pragma once
// What the connection controller needs of the account state: the guest
// refresh, the account refresh and whether the account is a guest. The app
// hands the account state object in at start-up (the accounts subsystem
// sits beside this one, not below it).
#include <QCoroTask>
#include <QString>

namespace duvuzero {

class AccountState {
public:
    virtual ~AccountState() = default;
    // Refreshes the guest account from the panel.
    virtual QCoro::Task<> getGuestUser() = 0;
    // Refreshes the signed-in account record.
    virtual QCoro::Task<> getUser() = 0;
    virtual bool isGuest() const = 0;
    // The panel no longer knows the stored guest account: a new guest
    // account takes its place, without leaving the shown screen.
    virtual QCoro::Task<> renewGuestAccount() { co_return; }
    // The account's e-mail address: a guest's as last fetched, otherwise the
    // signed-in account record's; empty when there is none.
    virtual QString accountEmail() const { return {}; }
};

} // namespace duvuzero
