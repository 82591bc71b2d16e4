#pragma once
// The control protocol between the running client and duvuzero-ctl (or a
// second start of the client): over the user's local socket, one JSON object
// per line each way. A request names its "command"; the answer carries
// "ok" and, when refused, "error". Everything received is checked here:
// bounded sizes, known commands only, each with exactly its own members.
#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace duvuzero {

namespace controlLimits {
// The longest line either side accepts, newline included.
constexpr qsizetype maxLineBytes = 20 * 1024;
constexpr qsizetype maxLinks = 8;
constexpr qsizetype maxLinkLength = 2048;
constexpr qsizetype maxProtocolNameLength = 32;
} // namespace controlLimits

// duvuzero-ctl's exit codes.
namespace ctlExit {
constexpr int ok = 0;
constexpr int failed = 1;   // the client refused the command or it failed
constexpr int usage = 2;    // a wrong command line
constexpr int noClient = 3; // no client runs for this user (or it did not answer)
} // namespace ctlExit

enum class ControlCommand { status, connect, disconnect, protocol, location, activate };

struct ControlRequest {
    ControlCommand command = ControlCommand::status;
    QString protocolName;  // protocol
    qint64 locationId = 0; // location: a city's id
    bool show = true;      // activate: raise the window
    QStringList links;     // activate: duvuzero:// links for the deep-link queue
};

struct ParsedRequest {
    std::optional<ControlRequest> request;
    QString error; // why it was refused, when it was
};

QString commandName(ControlCommand command);

// One received line (without its newline).
ParsedRequest parseControlRequest(const QByteArray &line);
// The line that carries `request`, newline included.
QByteArray encodeControlRequest(const ControlRequest &request);

// A link the deep-link queue takes: a valid duvuzero: URL of bounded length.
bool acceptableLink(const QString &link);

// Answers, one line each.
QByteArray encodeReply(const Json &reply);
Json okReply();
Json refusal(const QString &error);

} // namespace duvuzero
