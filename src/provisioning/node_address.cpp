/*
 * Decides whether outside text can serve as a host or as a service's base URL. Hosts are matched
 * against character patterns; a base URL is parsed, tested part by part and then rebuilt from its
 * scheme, host and port alone. urlHost expects a host that isPlainHost has accepted, since a colon
 * is all it looks for.
 */
#include "provisioning/node_address.h"

#include "platform/web_address.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace duvuzero {

namespace {

bool isIpAddress(const QString &text)
{
    // Digits, hex letters, dots and colons only: no zone ids, no blanks
    // (which QHostAddress would forgive).
    static const QRegularExpression ipCharacters(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    if (!ipCharacters.match(text).hasMatch())
        return false;
    QHostAddress address;
    return address.setAddress(text)
        && (address.protocol() == QAbstractSocket::IPv4Protocol || address.protocol() == QAbstractSocket::IPv6Protocol);
}

bool isHostName(const QString &text)
{
    // Each label is 1 to 63 characters long with no hyphen at either end: one character, then
    // optionally up to 61 more and a closing one.
    static const QRegularExpression hostName(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return text.size() <= 253 && hostName.match(text).hasMatch();
}

} // namespace

bool isPlainHost(const QString &text)
{
    return !text.isEmpty() && (isHostName(text) || isIpAddress(text));
}

QString urlHost(const QString &plainHost)
{
    return plainHost.contains(QLatin1Char(':')) ? QLatin1Char('[') + plainHost + QLatin1Char(']') : plainHost;
}

std::optional<QUrl> checkedServiceBase(const QString &base)
{
    const QUrl url(base, QUrl::StrictMode);
    if (!isWebAddress(url))
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // A lone slash is accepted but not copied into the result.
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return std::nullopt;
    if (!isPlainHost(url.host()))
        return std::nullopt;
    QUrl checked;
    checked.setScheme(url.scheme());
    checked.setHost(url.host());
    // port() is -1 when the URL names none, and setPort(-1) leaves it unset.
    checked.setPort(url.port());
    return checked;
}

} // namespace duvuzero
