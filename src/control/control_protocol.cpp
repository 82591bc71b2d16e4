/*
 * Turns one received line into a checked request, and requests and answers back into lines.
 * Parsing goes from cheap to costly: length and nesting are measured on the raw text, then the
 * JSON is built, the command looked up, its members compared with the allowed set and their values
 * checked. The first failed check ends it with a reason and no request. Parser and encoder take
 * command names from one table, so the two directions cannot drift apart in spelling.
 */
#include "control/control_protocol.h"

#include <QUrl>

#include <array>
#include <set>
#include <string>

namespace duvuzero {

namespace {

// The set lists what a command may carry, not what it must carry: a missing member is noticed only
// in the parser's switch.
struct CommandEntry {
    ControlCommand command;
    const char *name;
    std::set<std::string> members; // besides "command"
};

// Built on the first call and shared afterwards. A command without a row here is unknown to the
// parser, and commandName gives an empty string for it.
const std::array<CommandEntry, 6> &commandTable()
{
    static const std::array<CommandEntry, 6> table{{
        {ControlCommand::status, "status", {}},
        {ControlCommand::connect, "connect", {}},
        {ControlCommand::disconnect, "disconnect", {}},
        {ControlCommand::protocol, "protocol", {"name"}},
        {ControlCommand::location, "location", {"id"}},
        {ControlCommand::activate, "activate", {"show", "links"}},
    }};
    return table;
}

ParsedRequest refused(const QString &why)
{
    return ParsedRequest{std::nullopt, why};
}

} // namespace

QString commandName(ControlCommand command)
{
    for (const CommandEntry &entry : commandTable()) {
        if (entry.command == command)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

bool acceptableLink(const QString &link)
{
    // The size counts UTF-16 units and is tested before any URL parsing; 2048 passes, 2049 does
    // not.
    if (link.isEmpty() || link.size() > controlLimits::maxLinkLength)
        return false;
    // StrictMode refuses malformed text that the default mode would quietly repair, so what is
    // accepted is what was sent.
    const QUrl url(link, QUrl::StrictMode);
    // QUrl lowercases the scheme, so "DUVUZERO:x" passes as well.
    return url.isValid() && url.scheme() == QLatin1String("duvuzero");
}

ParsedRequest parseControlRequest(const QByteArray &line)
{
    // The limit includes the newline, which is already gone here, hence >= and a longest accepted
    // text of 20479 bytes.
    if (line.size() >= controlLimits::maxLineBytes)
        return refused(QStringLiteral("request too long"));
    const std::string_view text(line.constData(), static_cast<size_t>(line.size()));
    // The largest legitimate request, an object holding the links list, has depth 2. Depth 3 still
    // passes and is left to the member checks; 4 is refused before the parser builds anything.
    if (jsonNestingDepth(text, 4) > 3)
        return refused(QStringLiteral("request nested too deeply"));
    // With exceptions switched off, bad JSON comes back as a discarded value, which the next test
    // catches.
    const Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return refused(QStringLiteral("request is not a JSON object"));
    const auto command = body.find("command");
    if (command == body.end() || !command->is_string())
        return refused(QStringLiteral("request names no command"));

    const std::string &commandText = command->get_ref<const std::string &>();
    const CommandEntry *entry = nullptr;
    for (const CommandEntry &candidate : commandTable()) {
        if (commandText == candidate.name)
            entry = &candidate;
    }
    if (!entry)
        return refused(QStringLiteral("unknown command"));
    // One foreign member refuses the whole request: "status" with an "id" fails, because its set
    // is empty.
    for (const auto &[member, value] : body.items()) {
        if (member != "command" && !entry->members.count(member))
            return refused(QStringLiteral("unknown member in request"));
    }

    ControlRequest request;
    request.command = entry->command;
    switch (entry->command) {
    case ControlCommand::protocol: {
        const auto name = body.find("name");
        // The type test must come first, since get_ref throws on a value that is not a string. The
        // length is in UTF-8 bytes, so 17 two-byte letters (34 bytes) are too long.
        if (name == body.end() || !name->is_string() || name->get_ref<const std::string &>().empty()
            || name->get_ref<const std::string &>().size() > controlLimits::maxProtocolNameLength)
            return refused(QStringLiteral("protocol needs a name"));
        request.protocolName = toQString(name->get<std::string>());
        break;
    }
    case ControlCommand::location: {
        const auto id = body.find("id");
        // A number written as 5.0 is a float to the parser and is refused.
        if (id == body.end() || !id->is_number_integer())
            return refused(QStringLiteral("location needs an integer id"));
        request.locationId = id->get<qint64>();
        break;
    }
    case ControlCommand::activate: {
        // Both members are optional here; without "show" the request keeps its default of true.
        if (const auto show = body.find("show"); show != body.end()) {
            if (!show->is_boolean())
                return refused(QStringLiteral("show must be true or false"));
            request.show = show->get<bool>();
        }
        if (const auto links = body.find("links"); links != body.end()) {
            if (!links->is_array() || static_cast<qsizetype>(links->size()) > controlLimits::maxLinks)
                return refused(QStringLiteral("links must be a short list"));
            // A single bad link drops the links already gathered too, as the half-filled request
            // is never returned.
            for (const Json &link : *links) {
                if (!link.is_string() || !acceptableLink(toQString(link.get<std::string>())))
                    return refused(QStringLiteral("links must be duvuzero: links"));
                request.links.append(toQString(link.get<std::string>()));
            }
        }
        break;
    }
    default:
        break;
    }
    return ParsedRequest{request, {}};
}

// Checks no limits itself; the receiving parser does. Eight ASCII links of full length take 16384
// bytes, which leaves room in a 20480-byte line. Only members the table allows for the command may
// be added, or the parser refuses the line.
QByteArray encodeControlRequest(const ControlRequest &request)
{
    Json body = {{"command", toStdString(commandName(request.command))}};
    switch (request.command) {
    case ControlCommand::protocol:
        body["name"] = toStdString(request.protocolName);
        break;
    case ControlCommand::location:
        body["id"] = request.locationId;
        break;
    case ControlCommand::activate: {
        body["show"] = request.show;
        // Starts as an array so that an empty list is written as []; a default Json would be null,
        // which the parser refuses.
        Json links = Json::array();
        for (const QString &link : request.links)
            links.push_back(toStdString(link));
        body["links"] = links;
        break;
    }
    default:
        break;
    }
    return encodeReply(body);
}

// The indent of -1 keeps the document on one line, and the replace handler swaps invalid UTF-8 for
// a replacement character where dump() would otherwise throw.
QByteArray encodeReply(const Json &reply)
{
    // dump() escapes nothing beyond JSON's needs; a newline inside a string
    // is escaped, so the line ends only at the end.
    return QByteArray::fromStdString(reply.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n';
}

Json okReply()
{
    return Json{{"ok", true}};
}

Json refusal(const QString &error)
{
    return Json{{"ok", false}, {"error", toStdString(error)}};
}

} // namespace duvuzero
