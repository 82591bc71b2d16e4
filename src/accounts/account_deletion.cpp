/*
 * Sends one authenticated DELETE to the panel and turns its answer into a message bar and a bool.
 * The stored token is read first, and without it no request goes out. The answer's text then takes
 * two ways: masked and shortened into the debug log, and parsed into an optional JSON value that
 * accepted() judges and, on refusal, refusalMessage() puts into words for the user.
 */
#include "accounts/account_deletion.h"

#include "accounts/account_panel.h"
#include "core/async.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "panel/api_services.h"

namespace duvuzero::accountDeletion {

using namespace accountPanel;

namespace {

// A body that is not JSON counts as no object.
std::optional<Json> parsedBody(const QString &text)
{
    try {
        return parseOutsideJson(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The logged body: bounded, and without the token should a panel echo it.
QString loggableBody(const QString &body, const QString &token)
{
    constexpr qsizetype longest = 500;
    // Mask before cutting: a cut through the middle of the token would leave a piece that
    // redacted() no longer matches. A masked body of 620 characters is logged as its first 500 and
    // the ellipsis.
    QString shown = redacted(body, {token});
    if (shown.size() > longest)
        shown = shown.left(longest) + QStringLiteral("…");
    return shown;
}

void showError(const ViewRef &view, const QString &text)
{
    customSnackbar().showCustomSnackBar(view, barIcons::error, text, QString(), barColors::red, barShownFor);
}

} // namespace

bool accepted(int status, const std::optional<Json> &body)
{
    if (status >= 200 && status <= 299)
        return true;
    // Only a JSON boolean counts: status 500 with {"success": true} is accepted, with {"success":
    // "true"} it is not.
    return body && (isTrue(*body, "status") || isTrue(*body, "success"));
}

QString refusalMessage(const std::optional<Json> &body)
{
    // member() gives null for a body that is not an object, so an array, a missing key and a JSON
    // null all end in the fixed text.
    const Json *message = body ? member(*body, "message") : nullptr;
    if (!message || message->is_null())
        return QStringLiteral("Failed to delete account");
    return ApiServices::panelErrorText(*message);
}

QCoro::Task<bool> deleteAccountNow(ViewRef view)
{
    const QString token = Preferences::instance().getString(QStringLiteral("token")).value_or(QString());
    if (token.isEmpty()) {
        debugLog(QStringLiteral("Delete account aborted: auth token is missing"));
        showError(view, QStringLiteral("Session expired. Please sign in again."));
        co_return false;
    }

    OneShotRequest request = panelRequest("DELETE", QStringLiteral("account/delete/request"),
                                          {{acceptHeader, acceptJson()},
                                           {contentTypeHeader, acceptJson()},
                                           {appKeyHeader, appKey()},
                                           {authorizationHeader, bearer(token)}});
    debugLog(QStringLiteral("Delete account start: %1").arg(request.url.toString()));
    std::optional<HttpResponse> response;
    try {
        // An empty result means the limit ran out; the throw below sends that case through the
        // same log line and bar as a failed request.
        response = co_await withTimeout(sendOneShot(std::move(request)), deleteLimit);
        if (!response)
            throw std::runtime_error("no answer within 20 seconds");
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Delete account failed: %1").arg(redacted(QString::fromUtf8(error.what()), {token})));
        showError(view, QStringLiteral("Unable to delete account right now"));
        co_return false;
    }

    debugLog(QStringLiteral("Delete account response: status=%1, body=%2")
                 .arg(response->status)
                 .arg(loggableBody(response->text, token)));
    // Success needs no JSON: a plain-text answer with status 200 passes on its status alone.
    const std::optional<Json> body = parsedBody(response->text);
    if (accepted(response->status, body)) {
        debugLog(QStringLiteral("Delete account accepted by backend"));
        customSnackbar().showCustomSnackBar(view, barIcons::success, QStringLiteral("Account deleted successfully"),
                                            QString(), barColors::green, barShownFor);
        co_return true;
    }
    const QString message = refusalMessage(body);
    debugLog(QStringLiteral("Delete account failed with message: %1").arg(message));
    showError(view, message);
    co_return false;
}

} // namespace duvuzero::accountDeletion
