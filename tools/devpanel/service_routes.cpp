/*
 * Serves the server list, residential proxy credentials, notifications and the feedback form out
 * of PanelState. The handlers that need a caller's identity check its tokens before they look at
 * parameters or body, then answer JSON with a "status" flag. Server entries are filtered by
 * platform and given their picture address on the way out, so the stored catalogue stays
 * independent of the address the panel is reached under. Feedback is the one route here that
 * changes the state.
 */
#include "catalogue_pictures.h"
#include "panel_routes.h"

namespace duvuzero::devpanel {

namespace {

// Values accepted in the "platform" query parameter; the comparison is exact, so "iOS" is refused.
const QStringList platforms = {QStringLiteral("android"), QStringLiteral("ios"), QStringLiteral("macos"),
                               QStringLiteral("windows")};

// The bearer token of an e-mail account session or of an installation.
bool hasKnownBearer(PanelState &state, const PanelRequest &request)
{
    const QString token = request.bearerToken();
    return state.accountByAccessToken(token) || state.isAppAccountToken(token);
}

// Filters only entries that carry a "platforms" object; an entry without one is offered
// everywhere. Once the object is there, a platform it doesn't name is off: {"ios": true} hides the
// server on android.
bool offeredOn(const Json &server, const QString &platform)
{
    if (!server.is_object())
        return true;
    const auto flags = server.find("platforms");
    if (flags == server.end() || !flags->is_object())
        return true;
    const auto flag = flags->find(str(platform));
    // Needs the JSON value true; a number 1 or the string "true" doesn't count.
    return flag != flags->end() && *flag == true;
}

PanelReply servers(PanelState &state, const PanelRequest &request, const QString &baseUrl)
{
    if (!hasKnownBearer(state, request))
        return unauthenticated();
    const QString appAccountToken = QString::fromUtf8(request.header("App-Account-Token"));
    // The header is optional here, but a token that is sent must be known, even if the bearer
    // token has already passed.
    if (!appAccountToken.isEmpty() && !state.isAppAccountToken(appAccountToken))
        return unauthenticated();
    const QString platform = request.query.queryItemValue(QStringLiteral("platform"));
    const QString family = request.query.queryItemValue(QStringLiteral("protocol"));
    if (!platforms.contains(platform))
        return validationFailure(QStringLiteral("platform"), QStringLiteral("The selected platform is invalid."));
    const Json *catalogue = state.servers(family);
    // A null catalogue means an unknown family and gives a validation error, whereas a known
    // family with nothing for this platform gives 200 and an empty list.
    if (!catalogue)
        return validationFailure(QStringLiteral("protocol"), QStringLiteral("The selected protocol is invalid."));
    Json offered = Json::array();
    for (const Json &server : *catalogue) {
        // Works on entries of the const catalogue and collects the results in a new array, so
        // filtering for one platform doesn't affect the next request.
        if (offeredOn(server, platform))
            offered.push_back(withPictureAddress(server, baseUrl));
    }
    return PanelReply::json(200, Json{{"status", true}, {"servers", offered}});
}

PanelReply residentialCredentials(PanelState &state, const PanelRequest &request, const QString &idText)
{
    // Takes the installation's token from its own header and requires it; an e-mail session's
    // bearer token alone isn't enough for this route.
    if (!state.isAppAccountToken(QString::fromUtf8(request.header("App-Account-Token"))))
        return unauthenticated();
    bool isNumber = false;
    const qint64 id = idText.toLongLong(&isNumber);
    // An id that isn't a number, such as "abc", skips the lookup and gets the same 404 as an
    // unknown one.
    const ResidentialProxy *proxy = isNumber ? state.residentialProxy(id) : nullptr;
    if (!proxy)
        return failure(404, QStringLiteral("Residential IP not found."));
    return PanelReply::json(200, Json{{"status", true},
                                      {"residential_ip",
                                       Json{{"id", proxy->id},
                                            {"name", str(proxy->name)},
                                            {"ip", str(proxy->ip)},
                                            {"port", proxy->port},
                                            {"username", str(proxy->username)},
                                            {"password", str(proxy->password)}}}});
}

PanelReply notifications(PanelState &state)
{
    return PanelReply::json(200, Json{{"status", true}, {"notifications", state.notifications()}});
}

PanelReply storeFeedback(PanelState &state, const PanelRequest &request)
{
    if (!hasKnownBearer(state, request))
        return unauthenticated();
    const RequestFields fields = parseFields(request);
    // Trimmed before the checks, so a subject of blanks counts as missing and the stored entry has
    // no outer spaces. The checks stop at the first failure, in the order email, subject, message.
    FeedbackEntry entry{fields.value(QStringLiteral("email")).trimmed(),
                        fields.value(QStringLiteral("subject")).trimmed(),
                        fields.value(QStringLiteral("message")).trimmed()};
    if (entry.email.isEmpty())
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email field is required."));
    if (!isEmailAddress(entry.email))
        return validationFailure(QStringLiteral("email"), QStringLiteral("The email must be a valid email address."));
    if (entry.subject.isEmpty())
        return validationFailure(QStringLiteral("subject"), QStringLiteral("The subject field is required."));
    if (entry.message.isEmpty())
        return validationFailure(QStringLiteral("message"), QStringLiteral("The message field is required."));
    state.feedback().append(entry);
    return PanelReply::json(201, Json{{"status", true}, {"message", "Feedback submitted successfully"}});
}

}  // namespace

void addServiceRoutes(Router &router, PanelState &state, std::function<QString()> baseUrl)
{
    // baseUrl is copied into the handler and called for each request, not at registration, so the
    // address may become known or change after the routes are added.
    router.add("GET", QStringLiteral("servers"), [&state, baseUrl](const PanelRequest &request, const QStringList &) {
        return servers(state, request, baseUrl());
    });
    router.add("GET", QStringLiteral("residential-ip/{id}/credentials"),
               [&](const PanelRequest &request, const QStringList &segments) {
                   return residentialCredentials(state, request, segments.value(0));
               });
    router.add("GET", QStringLiteral("notifications"),
               [&](const PanelRequest &, const QStringList &) { return notifications(state); });
    router.add("POST", QStringLiteral("feedback/store"),
               [&](const PanelRequest &request, const QStringList &) { return storeFeedback(state, request); });
}

}  // namespace duvuzero::devpanel
