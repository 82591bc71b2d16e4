/*
 * Runs a small HTTP store on its own loopback port. No routes are registered, so each request
 * reaches the missing handler, which passes it to serve. That records the request, takes its fault
 * and leaves answerUnderFault to decide if and when answer runs. Since answer reads the catalogue
 * only at that moment, a delayed or held request sees changes made after it arrived. The
 * catalogue, faults and request log outlive stop, so a restarted store still has them.
 */
#include "esim_store.h"

#include "flag_pictures.h"
#include "http_listener.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>

namespace duvuzero::devpanel {

namespace {

// Both the ceiling for a requested limit and the number used when none is given.
constexpr int maxPlans = 100;
constexpr int flagWidth = 80;
// The destination picture: the shape of the plans page's header, twice its size.
constexpr QSize bannerSize(800, 440);

PanelReply storeFailure(int status, const char *message)
{
    return PanelReply::json(status, Json{{"ok", false}, {"message", message}});
}

// FlagPictures reports an unknown flag or a failed rendering as empty bytes, which become a 404
// here.
PanelReply picture(const QByteArray &png)
{
    if (png.isEmpty())
        return storeFailure(404, "Not Found");
    PanelReply reply{200, png, "image/png"};
    reply.cacheControl = "max-age=86400";
    return reply;
}

// Both values come from the query, so they are escaped before they enter the HTML; a missing one
// leaves its place blank. The two go through a single arg call, so a "%2" inside the plan is kept
// as text and not taken for the second placeholder.
PanelReply checkoutPage(const PanelRequest &request)
{
    const QString country = request.query.queryItemValue(QStringLiteral("country"), QUrl::FullyDecoded);
    const QString plan = request.query.queryItemValue(QStringLiteral("plan"), QUrl::FullyDecoded);
    const QString html = QStringLiteral(
                             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>eSIM checkout</title></head>"
                             "<body><h1>Development eSIM store</h1><p>Plan <b>%1</b> for <b>%2</b>.</p>"
                             "<p>This store takes no payment.</p></body></html>")
                             .arg(plan.toHtmlEscaped(), country.toHtmlEscaped());
    return PanelReply{200, html.toUtf8(), "text/html; charset=utf-8"};
}

// A limit of 5 gives 5 and 500 gives 100; a missing, non-numeric, zero or negative one also gives
// 100.
int planLimit(const PanelRequest &request)
{
    bool ok = false;
    const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    return ok && limit > 0 ? qMin(limit, maxPlans) : maxPlans;
}

} // namespace

// "/w80/de.png" becomes "w80/de.png", and "/" becomes the empty path that stands for the checkout
// page. Faults, the request log and answer all match on this form.
QString storePath(const PanelRequest &request)
{
    return request.path.startsWith(QLatin1Char('/')) ? request.path.mid(1) : request.path;
}

EsimStore::EsimStore() = default;

EsimStore::~EsimStore()
{
    stop();
}

// While the store runs, another call keeps the listener and answers its port, whichever port is
// asked for.
quint16 EsimStore::start(quint16 port)
{
    if (isRunning())
        return _port;
    // Sets _port as well, to 0 on failure, so the port and the server pointer stay in step.
    _server = listenOnLoopback(port, _port);
    if (!_server)
        return 0;
    // The handler captures this; the store owns the server and destroys it in stop, which the
    // destructor calls too.
    _server->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        serve(request, std::move(responder));
    });
    return _port;
}

void EsimStore::stop()
{
    // Held answers go first, while the server still exists. Destroying the server then cancels the
    // delayed answers, whose timers are bound to it.
    _held.drop();
    _server.reset();
    _port = 0;
}

bool EsimStore::isRunning() const
{
    return _server != nullptr;
}

quint16 EsimStore::port() const
{
    return _port;
}

QString EsimStore::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(_port);
}

QString EsimStore::apiUrl() const
{
    return origin() + QStringLiteral("api/esim");
}

QString EsimStore::flagImageUrl() const
{
    return origin() + QStringLiteral("w80/");
}

QString EsimStore::checkoutUrl() const
{
    return origin();
}

QList<PanelRequest> EsimStore::requestsTo(const QByteArray &method, const QString &pathPattern) const
{
    return matchingRequests(_requests, method, pathPattern, storePath);
}

void EsimStore::serve(const QHttpServerRequest &rawRequest, QHttpServerResponder &&responder)
{
    // A copy is needed because the answer may be made after the handler has returned and the raw
    // request is gone.
    const PanelRequest request = captureRequest(rawRequest);
    _requests.append(request);
    // Uses up a scripted step on arrival, even if the answer is delayed or held. Without a
    // matching rule the default Fault means a normal answer at once.
    const Fault fault = _faults.take(request.method, storePath(request)).value_or(Fault{});
    answerUnderFault(
        fault, _server.get(), _held, std::move(responder), [this, request] { return answer(request); },
        [this, request](const QString &outcome) {
            // The logger is looked up when the outcome is known, so one set in the meantime also
            // hears of pending answers.
            if (_trafficLogger)
                _trafficLogger(QStringLiteral("%1 %2 -> %3").arg(QString::fromLatin1(request.method), request.path, outcome));
        });
}

PanelReply EsimStore::answer(const PanelRequest &request) const
{
    static const QRegularExpression flagFile(QStringLiteral("^w80/([a-z]{2})\\.png$"));
    static const QRegularExpression pictureFile(QStringLiteral("^images/([a-z]{2})\\.png$"));
    const QString path = storePath(request);
    // The path is judged before the method: a POST to an unknown path gets 404, a POST to a known
    // one 405.
    const bool known = path == QLatin1String("api/esim/countries") || path == QLatin1String("api/esim/plans")
        || path.isEmpty() || flagFile.match(path).hasMatch() || pictureFile.match(path).hasMatch();
    if (!known)
        return storeFailure(404, "Not Found");
    if (request.method != "GET")
        return storeFailure(405, "Method Not Allowed");

    if (path == QLatin1String("api/esim/countries"))
        return PanelReply::json(200, Json{{"ok", true}, {"countries", _catalogue.countries()}});
    if (path == QLatin1String("api/esim/plans")) {
        // Only an absent parameter is an error. A country the catalogue does not know gets a 200
        // with an empty list, unless plans were set for it.
        if (!request.query.hasQueryItem(QStringLiteral("country")))
            return storeFailure(400, "The country is required.");
        const QString code = request.query.queryItemValue(QStringLiteral("country"), QUrl::FullyDecoded);
        // Destinations with a flag have its banner as their picture.
        const QString pictures = FlagPictures::shared().hasFlag(code.toLower()) ? origin() + QStringLiteral("images/") : QString();
        // Plans set by a test need not be an array; anything else is passed on uncut.
        Json plans = _catalogue.plansFor(code, pictures);
        if (plans.is_array() && plans.size() > size_t(planLimit(request)))
            plans.erase(plans.begin() + planLimit(request), plans.end());
        return PanelReply::json(200, Json{{"ok", true}, {"country", str(code)}, {"plans", plans}});
    }
    if (const auto flag = flagFile.match(path); flag.hasMatch())
        return picture(FlagPictures::shared().flagPng(flag.captured(1), flagWidth));
    if (const auto image = pictureFile.match(path); image.hasMatch())
        return picture(FlagPictures::shared().bannerPng(image.captured(1), bannerSize));
    // Just the empty path is left by now, as the others have returned above.
    return checkoutPage(request);
}

} // namespace duvuzero::devpanel
