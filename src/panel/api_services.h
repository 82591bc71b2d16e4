#pragma once
// The panel API client: the catalogue fetch with its 10 s spacing and 429
// retry, the URL rules of the panel, and the panel error text.
#include "core/json.h"
#include "panel/residential_ip.h"
#include "panel/server_model.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <vector>

namespace duvuzero {

// How a catalogue request ended: the catalogue the panel answered with, or
// a failure, told apart from an empty catalogue; 401 on its own, since it
// means the panel does not know the account the request was sent for.
struct ServerFetch {
    enum class Outcome { answered, failed, unauthenticated };
    Outcome outcome = Outcome::answered;
    std::vector<Server> servers;
    QString error; // the failure as the log has it

    bool answered() const { return outcome == Outcome::answered; }
};

class ApiServices {
public:
    static constexpr int maxRateLimitRetries = 3;

    // The catalogue of a protocol family ("vless_vmess" or "wg_openvpn").
    // Never fails: every failure ends as an empty list and a log line.
    static QCoro::Task<std::vector<Server>> fetchServers(QString protocol, int retryCount = 0);
    // The same request, telling how it ended.
    static QCoro::Task<ServerFetch> fetchServerCatalogue(QString protocol, int retryCount = 0);

    // The residential proxy of `record` with its credentials, or none.
    // Never fails; the request and its answer stay out of the log.
    static QCoro::Task<std::optional<ResidentialIp>> fetchResidentialIpCredentials(ResidentialIp record);

    // The panel API base URL followed by `path` (which may carry a query).
    static QUrl panelUrl(const QString &path);
    // One path segment or query value, percent-encoded.
    static QString encoded(const QString &value);

    // A panel "errors" or "message" value as display text, without brackets.
    static QString panelErrorText(const Json &value);

    // Forgets the last successful catalogue fetch (tests start afresh).
    static void resetFetchSpacing();
};

} // namespace duvuzero
