/*
 * Answers the panel's account requests: creating and reading guests, signing up, logging in,
 * asking for a password reset, and linking or deleting an account. Where a handler needs the app
 * key or a bearer token it checks that first, then the fields and the state, and it returns at the
 * first check that fails, before it changes anything. Guests are found by their app account token,
 * e-mail accounts by address or by the access token that login issues. addAccountRoutes binds all
 * handlers to one shared PanelState.
 */
#include "panel_routes.h"

namespace duvuzero::devpanel {

namespace {

// Compared with QString::size(), so it counts UTF-16 units: a character outside the basic plane
// counts as two. The check in signup and its error text both take the number from here.
constexpr int minimumPasswordLength = 8;

// With no app key configured every request is refused; without that test, a request lacking the
// header could match the empty key. The comparison is exact and case-sensitive.
bool hasAppKey(const PanelRequest &request, const PanelKeys &keys)
{
    return !keys.appKey.isEmpty() && request.header("x-app-key") == keys.appKey.toUtf8();
}

PanelReply invalidAppKey()
{
    return failure(401, QStringLiteral("Invalid app key."));
}

PanelReply guestCreate(PanelState &state, const PanelKeys &keys, const PanelRequest &request)
{
    if (!hasAppKey(request, keys))
        return invalidAppKey();
    // Trimmed before the check, so an address made of blanks alone is reported as missing, not as
    // malformed.
    const QString email = parseFields(request).value(QStringLiteral("email")).trimmed();
    if (email.isEmpty())
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email field is required."));
    if (!isEmailAddress(email))
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email must be a valid email address."));
    // An address is taken when a guest or an e-mail account holds it. signup looks at accounts
    // only, so a guest's address can still sign up, and link can then join the two.
    if (state.guestByEmail(email) || state.accountByEmail(email))
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email has already been taken."));
    const GuestAccount &guest = state.createGuest(email);
    return PanelReply::json(201, Json{{"status", true},
                                      {"message", "Guest user created successfully"},
                                      {"user", guest.toJson()}});
}

// The app key is checked before the lookup, so a caller without it gets 401 whether or not the
// token belongs to a guest.
PanelReply guestFetch(PanelState &state, const PanelKeys &keys, const PanelRequest &request,
                      const QString &appAccountToken)
{
    if (!hasAppKey(request, keys))
        return invalidAppKey();
    const GuestAccount *guest = state.guestByToken(appAccountToken);
    if (!guest)
        return failure(404, QStringLiteral("Guest user not found."));
    return PanelReply::json(200, Json{{"status", true}, {"user", guest->toJson()}});
}

PanelReply login(PanelState &state, const PanelRequest &request)
{
    const RequestFields fields = parseFields(request);
    const QString email = fields.value(QStringLiteral("email")).trimmed();
    // Unlike the address, the password is not trimmed: blanks at either end are part of it. signup
    // does the same, and the two must agree or such passwords would stop matching.
    const QString password = fields.value(QStringLiteral("password"));
    if (email.isEmpty())
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email field is required."));
    if (password.isEmpty())
        return validationFailure(QStringLiteral("password"), QStringLiteral("The password field is required."));
    EmailAccount *account = state.accountByEmail(email);
    // The null test must come first because the second half reads the account. An unknown address
    // and a wrong password give the same reply, so it does not show which of them was wrong.
    if (!account || !verifyPassword(account->password, password))
        return failure(401, QStringLiteral("Invalid email or password."));
    // Replaced as a whole, and only once the password has matched: a device field left out of this
    // login does not keep its value from an earlier one.
    account->lastDevice = DeviceInfo{fields.value(QStringLiteral("device_id")),
                                     fields.value(QStringLiteral("device_fingerprint")),
                                     fields.value(QStringLiteral("platform")),
                                     fields.value(QStringLiteral("device_name"))};
    // The token is issued for the account's id; user, link and deleteAccount get from it back to
    // the account through accountByAccessToken.
    const QString accessToken = state.issueAccessToken(account->id);
    return PanelReply::json(200, Json{{"status", true},
                                      {"message", "Login successful"},
                                      {"access_token", str(accessToken)},
                                      {"token_type", "Bearer"},
                                      {"user", account->toJson()}});
}

PanelReply signup(PanelState &state, const PanelRequest &request)
{
    const RequestFields fields = parseFields(request);
    const QString name = fields.value(QStringLiteral("name")).trimmed();
    const QString email = fields.value(QStringLiteral("email")).trimmed();
    const QString password = fields.value(QStringLiteral("password"));
    // Only the first failing check is reported. A request with no name and a short password gets
    // the name error alone.
    if (name.isEmpty())
        return validationFailure(QStringLiteral("name"), QStringLiteral("The name field is required."));
    if (email.isEmpty())
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email field is required."));
    if (!isEmailAddress(email))
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email must be a valid email address."));
    if (state.accountByEmail(email))
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email has already been taken."));
    // Seven units fail, eight pass. This comes after the lookup, so a taken address is reported
    // even if the password is too short as well.
    if (password.size() < minimumPasswordLength)
        return validationFailure(QStringLiteral("password"),
                                 QStringLiteral("The password must be at least %1 characters.")
                                     .arg(minimumPasswordLength));
    const EmailAccount &account = state.createAccount(name, email, password);
    return PanelReply::json(201, Json{{"status", true},
                                      {"message", "Account created successfully"},
                                      {"user", account.toJson()}});
}

PanelReply forgotPassword(PanelState &state, const PanelRequest &request)
{
    const QString email = parseFields(request).value(QStringLiteral("email")).trimmed();
    if (email.isEmpty())
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email field is required."));
    EmailAccount *account = state.accountByEmail(email);
    if (!account)
        return failure(404, QStringLiteral("We can't find a user with that email address."));
    // The raised count is the only change this handler makes to the account, and the reason its
    // pointer is not const.
    ++account->passwordResetRequests;
    return PanelReply::json(200, Json{{"status", true}, {"message", "Password reset link sent to your email"}});
}

PanelReply user(PanelState &state, const PanelRequest &request)
{
    // The bearer token is enough here; link and deleteAccount ask for the app key as well.
    const EmailAccount *account = state.accountByAccessToken(request.bearerToken());
    if (!account)
        return unauthenticated();
    return PanelReply::json(200, Json{{"status", true}, {"user", account->toJson()}});
}

PanelReply link(PanelState &state, const PanelKeys &keys, const PanelRequest &request)
{
    if (!hasAppKey(request, keys))
        return invalidAppKey();
    const EmailAccount *account = state.accountByAccessToken(request.bearerToken());
    if (!account)
        return unauthenticated();
    const RequestFields fields = parseFields(request);
    const QString guestEmail = fields.value(QStringLiteral("guest_email")).trimmed();
    const QString guestToken = fields.value(QStringLiteral("guest_app_account_token")).trimmed();
    if (guestEmail.isEmpty())
        return validationFailure(QStringLiteral("guest_email"), QStringLiteral("The guest email field is required."));
    if (guestToken.isEmpty())
        return validationFailure(QStringLiteral("guest_app_account_token"),
                                 QStringLiteral("The guest app account token field is required."));
    GuestAccount *guest = state.guestByToken(guestToken);
    if (!guest)
        return failure(404, QStringLiteral("Guest account not found."));
    // The token finds the guest, and the address sent with it must then agree, letter case aside.
    // A token alone is not enough to link.
    if (guest->email.compare(guestEmail, Qt::CaseInsensitive) != 0)
        return validationFailure(QStringLiteral("guest_email"),
                                 QStringLiteral("The guest email does not match the guest account."));
    // Linking again to the same account is accepted and writes the same id, so the request can be
    // repeated. For a guest linked to account 5, account 5 gets 200 and account 6 gets 409.
    if (guest->linkedAccountId && *guest->linkedAccountId != account->id)
        return failure(409, QStringLiteral("The guest account is already linked to another account."));
    guest->linkedAccountId = account->id;
    return PanelReply::json(200, Json{{"status", true}, {"message", "Guest account linked successfully"}});
}

PanelReply deleteAccount(PanelState &state, const PanelKeys &keys, const PanelRequest &request)
{
    if (!hasAppKey(request, keys))
        return invalidAppKey();
    const EmailAccount *account = state.accountByAccessToken(request.bearerToken());
    if (!account)
        return unauthenticated();
    // `account` must not be read after this call, since it points to the entry being deleted. The
    // reply is therefore built without it.
    state.deleteAccount(account->id);
    return PanelReply::json(200, Json{{"status", true}, {"message", "Account deleted successfully"}});
}

}  // namespace

// The handlers capture `state` and `keys` by reference, so both must outlive `router`.
void addAccountRoutes(Router &router, PanelState &state, const PanelKeys &keys)
{
    router.add("POST", QStringLiteral("guest/user/create"),
               [&](const PanelRequest &request, const QStringList &) { return guestCreate(state, keys, request); });
    router.add("GET", QStringLiteral("guest/user/{app_account_token}"),
               [&](const PanelRequest &request, const QStringList &segments) {
                   // Segment 0 is the pattern's one placeholder. value(0) gives an empty string if
                   // the list is empty, where an index would be out of range.
                   return guestFetch(state, keys, request, segments.value(0));
               });
    router.add("POST", QStringLiteral("login"),
               [&](const PanelRequest &request, const QStringList &) { return login(state, request); });
    router.add("POST", QStringLiteral("signup"),
               [&](const PanelRequest &request, const QStringList &) { return signup(state, request); });
    router.add("POST", QStringLiteral("forgot-password"),
               [&](const PanelRequest &request, const QStringList &) { return forgotPassword(state, request); });
    router.add("GET", QStringLiteral("user"),
               [&](const PanelRequest &request, const QStringList &) { return user(state, request); });
    router.add("POST", QStringLiteral("account/link"),
               [&](const PanelRequest &request, const QStringList &) { return link(state, keys, request); });
    router.add("DELETE", QStringLiteral("account/delete/request"),
               [&](const PanelRequest &request, const QStringList &) { return deleteAccount(state, keys, request); });
}

}  // namespace duvuzero::devpanel
