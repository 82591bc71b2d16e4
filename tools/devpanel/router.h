#pragma once

#include "panel_request.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <vector>

namespace duvuzero::devpanel {

// Method and path to handler. A pattern is a path after "/api/" in which
// "{name}" stands for one path segment; the handler gets the segments,
// percent-decoded, in order.
class Router {
public:
    using Handler = std::function<PanelReply(const PanelRequest &, const QStringList &segments)>;

    void add(const QByteArray &method, const QString &pattern, Handler handler);
    // 404 for an unknown path, 405 for a known path with another method.
    PanelReply dispatch(const PanelRequest &request) const;

private:
    struct Route {
        QByteArray method;
        QRegularExpression path;
        Handler handler;
    };
    std::vector<Route> _routes;
};

}  // namespace duvuzero::devpanel
