// VpnProvider: the feedback form's submission to the panel.
#include "connection/vpn_provider.h"

#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "panel/api_services.h"
#include "panel/log_redaction.h"
#include "panel/one_shot.h"

namespace duvuzero {

namespace {

const QString validationTitle = QStringLiteral("Validation Error");
const QString failedTitle = QStringLiteral("Submission Failed");
const QString tooManyRequests = QStringLiteral("Too many requests. Please try again later.");
const QString unexpectedPage = QStringLiteral("Unexpected server error. Please try again later.");
const QString genericFailure = QStringLiteral("Failed to submit feedback");
const QString submitted = QStringLiteral("Feedback submitted successfully");
// A bar shows a few lines: a long answer (an error page as plain text) is cut.
constexpr qsizetype shownTextLimit = 300;

// A missing key and a stored empty text both come back empty, so callers need a single check.
QString stored(const char *key)
{
    return Preferences::instance().getString(QString::fromLatin1(key)).value_or(QString());
}

// "token" of a signed-in e-mail account, else the installation's "app_account_token".
HeaderList authorization()
{
    // The signed-in token wins over the installation's. With neither, the header list is empty and
    // the request goes out without an Authorization header.
    QString bearer = stored("token");
    if (bearer.isEmpty())
        bearer = stored("app_account_token");
    if (bearer.isEmpty())
        return {};
    return {{QByteArrayLiteral("Authorization"), "Bearer " + bearer.toUtf8()}};
}

// An error page instead of an answer. Servers write the tags in either case.
bool isHtmlPage(const QString &body)
{
    // Trimmed because a page may begin with blank lines; only the start is compared, so a JSON
    // answer that merely mentions a tag does not count.
    const QString start = body.trimmed();
    return start.startsWith(QLatin1String("<!DOCTYPE html>"), Qt::CaseInsensitive)
        || start.startsWith(QLatin1String("<html"), Qt::CaseInsensitive);
}

QString describeFields(const FormFields &fields)
{
    QStringList parts;
    for (const auto &[name, value] : fields)
        parts.append(QStringLiteral("%1: %2").arg(name, value));
    return QStringLiteral("{%1}").arg(parts.join(QStringLiteral(", ")));
}

// Counts UTF-16 units and adds an ellipsis, so a cut text has at most 301 units.
QString shortened(const QString &text)
{
    if (text.size() <= shownTextLimit)
        return text;
    qsizetype end = shownTextLimit;
    // If unit 300 is the first half of a surrogate pair, the cut moves to 299, so no broken
    // character is shown.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

// The text of a failing answer: its "message", a JSON text answer itself, or
// the generic text. A blank "message" says nothing and counts as none.
QString failureText(const Json &decoded)
{
    // A "message" that is not text is shown as its JSON, for example an object of field errors.
    // Arrays, numbers and objects without a usable "message" end at the generic text.
    if (decoded.is_object()) {
        const auto message = decoded.find("message");
        if (message != decoded.end() && !message->is_null()) {
            const QString text = message->is_string() ? toQString(message->get_ref<const std::string &>())
                                                      : toQString(message->dump());
            if (!text.trimmed().isEmpty())
                return shortened(text);
        }
    } else if (decoded.is_string()) {
        const QString text = toQString(decoded.get_ref<const std::string &>());
        if (!text.trimmed().isEmpty())
            return shortened(text);
    }
    return genericFailure;
}

} // namespace

// Checks the form, posts it and reports the outcome in a message bar. Failures are handled inside,
// so the caller gets no exception from the request, and every path that finishes clears isLoading.
QCoro::Task<> VpnProvider::addFeedback(ViewRef view)
{
    isLoading = true;
    notifyListeners();

    // Each outcome ends the same way: its bar (only over a screen still
    // shown), the busy flag cleared, and the screens told.
    const auto finish = [this, &view](const QString &icon, const QString &title, const QString &text,
                                      const QString &color) {
        if (view.isOnScreen())
            customSnackbar().showCustomSnackBar(view, icon, title, text, color);
        isLoading = false;
        notifyListeners();
    };

    try {
        // The account's address takes precedence; the one typed into the form is used only when
        // the account has none.
        QString email = m_account ? m_account->accountEmail() : QString();
        if (email.isEmpty())
            email = feedbackEmail.trimmed();
        const QString subject = feedbackSubject.trimmed();
        const QString message = feedbackMessage.trimmed();

        debugLog(QStringLiteral("Feedback submission - Email: %1").arg(email));
        debugLog(QStringLiteral("Feedback submission - Subject: '%1'").arg(subject));
        debugLog(QStringLiteral("Feedback submission - Message: '%1'").arg(message));

        QString problem;
        // Only the first problem is reported, in the order email, subject, message. The request is
        // not sent until all three hold text.
        if (email.isEmpty())
            problem = QStringLiteral("Email is required to submit feedback");
        else if (subject.isEmpty())
            problem = QStringLiteral("Subject cannot be empty");
        else if (message.isEmpty())
            problem = QStringLiteral("Message cannot be empty");
        if (!problem.isEmpty()) {
            finish(barIcons::error, validationTitle, problem, barColors::orange);
            co_return;
        }

        const FormFields fields{{QStringLiteral("email"), email},
                                {QStringLiteral("subject"), subject},
                                {QStringLiteral("message"), message}};
        OneShotRequest request{"POST", ApiServices::panelUrl(QStringLiteral("feedback/store")), authorization(),
                               MultipartFields{fields}};
        debugLog(QStringLiteral("Sending feedback to: %1").arg(request.url.toString()));
        debugLog(QStringLiteral("Request fields: %1").arg(describeFields(fields)));
        // The response is returned for any HTTP status, so the status is judged below; what is
        // thrown here ends in the handler at the bottom.
        const HttpResponse response = co_await m_lifetime.guard(sendOneShot(std::move(request)));
        debugLog(QStringLiteral("Response status: %1").arg(response.status));
        debugLog(QStringLiteral("Response body: %1").arg(bodyForLog(response.text)));

        // Comes before the status and JSON checks, so an HTML page sent with status 200 counts as
        // a failure. A 429 keeps its own text even when its body is HTML.
        if (response.status == 429 || isHtmlPage(response.text)) {
            const QString text = response.status == 429 ? tooManyRequests : unexpectedPage;
            debugLog(QStringLiteral("API Error (Status %1): %2").arg(response.status).arg(text));
            finish(barIcons::error, failedTitle, text, barColors::red);
            co_return;
        }

        Json decoded = parseOutsideJson(response.text);
        if (decoded.is_discarded()) {
            debugLog(QStringLiteral("Failed to parse response JSON: the body is not JSON"));
            // Wrapping the plain body as "message" lets failureText treat it like a regular
            // answer, shortening included. With status 200 or 201 a body that is not JSON still
            // counts as success.
            decoded = Json{{"message", response.text.toStdString()}};
        }

        if (response.status == 200 || response.status == 201) {
            debugLog(submitted);
            // Does not go through `finish`, because the form must be emptied before the listeners
            // are told.
            isLoading = false;
            if (view.isOnScreen()) {
                // Cleared only after success and while the form is still shown; after a failure
                // the typed text stays for another try.
                feedbackEmail.clear();
                feedbackMessage.clear();
                feedbackSubject.clear();
                customSnackbar().showCustomSnackBar(view, barIcons::success, QStringLiteral("Success"), submitted,
                                                    barColors::green);
            }
            notifyListeners();
            co_return;
        }

        const QString text = failureText(decoded);
        debugLog(QStringLiteral("API Error (Status %1): %2").arg(response.status).arg(text));
        // The form fields are untouched here, so the user can submit the same text again.
        finish(barIcons::error, failedTitle, text, barColors::red);
    } catch (const std::exception &error) {
        // Reached when the request or the handling of its answer throws; `finish` clears the busy
        // flag, which would otherwise stay set.
        const QString text = QString::fromUtf8(error.what());
        debugLog(QStringLiteral("Exception in addFeedback: %1").arg(text));
        finish(barIcons::error, QStringLiteral("Error"), text, barColors::red);
    }
}

} // namespace duvuzero
