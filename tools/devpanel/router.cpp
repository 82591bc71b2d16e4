/*
 * Turns path patterns into anchored expressions and hands a request to the first route, in order
 * of registration, whose path and method both match.
 */
#include "router.h"

#include <QUrl>

namespace duvuzero::devpanel {

void Router::add(const QByteArray &method, const QString &pattern, Handler handler)
{
    // Works on the escaped pattern, where "{file}" has become "\{file\}"; "flags/w80/{file}" ends
    // up capturing one segment without a slash.
    static const QRegularExpression placeholder(QStringLiteral("\\\\\\{[a-z_]+\\\\\\}"));
    QString expression = QRegularExpression::escape(pattern);
    expression.replace(placeholder, QStringLiteral("([^/]+)"));
    _routes.push_back(
        Route{method, QRegularExpression(QRegularExpression::anchoredPattern(expression)), std::move(handler)});
}

PanelReply Router::dispatch(const PanelRequest &request) const
{
    const QString prefix = QStringLiteral("/api/");
    if (!request.encodedPath.startsWith(prefix))
        return PanelReply::json(404, Json{{"message", "Not Found"}});
    const QString apiPath = request.encodedPath.mid(prefix.size());
    bool pathKnown = false;
    for (const Route &route : _routes) {
        const auto match = route.path.match(apiPath);
        if (!match.hasMatch())
            continue;
        // Remembered while the search goes on, since a later route may have the same path with the
        // right method.
        pathKnown = true;
        if (route.method != request.method)
            continue;
        QStringList segments;
        // Decoding after the match keeps an encoded slash, "%2F", inside its segment.
        for (int i = 1; i <= match.lastCapturedIndex(); ++i)
            segments.append(QUrl::fromPercentEncoding(match.captured(i).toUtf8()));
        return route.handler(request, segments);
    }
    if (pathKnown)
        return PanelReply::json(405, Json{{"message", "Method Not Allowed"}});
    return PanelReply::json(404, Json{{"message", "Not Found"}});
}

}  // namespace duvuzero::devpanel
