#include "ctl_output.h"

namespace duvuzero {

namespace {

QString textOf(const Json &reply, const char *member)
{
    const auto found = reply.find(member);
    if (found == reply.end() || found->is_null())
        return {};
    return found->is_string() ? toQString(found->get<std::string>()) : toQString(found->dump());
}

} // namespace

QString ctlJsonText(const Json &reply)
{
    Json shown = reply;
    shown.erase("ok");
    return toQString(shown.dump(-1, ' ', false, Json::error_handler_t::replace)) + QLatin1Char('\n');
}

QString ctlPlainText(const Json &reply, bool statusCommand)
{
    QString text;
    if (!reply.value("ok", false))
        text += QStringLiteral("refused: %1\n").arg(textOf(reply, "error"));
    if (!statusCommand && reply.value("ok", false) && !reply.contains("state"))
        return QStringLiteral("ok\n");
    if (!reply.contains("state"))
        return text;
    text += QStringLiteral("state: %1\n").arg(textOf(reply, "state"));
    text += QStringLiteral("protocol: %1\n").arg(textOf(reply, "protocol"));
    const QString location = textOf(reply, "location");
    text += QStringLiteral("location: %1\n").arg(location.isEmpty() ? QStringLiteral("none") : location);
    const QString id = textOf(reply, "location_id");
    if (!id.isEmpty())
        text += QStringLiteral("location id: %1\n").arg(id);
    const QString since = textOf(reply, "connected_since");
    if (!since.isEmpty())
        text += QStringLiteral("connected since: %1\n").arg(since);
    return text;
}

} // namespace duvuzero
