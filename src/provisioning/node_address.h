#pragma once
// Node addresses and node management URLs as they may be put into a URL:
// outside input must never change the URL's structure.
#include <QString>
#include <QUrl>

#include <optional>

namespace duvuzero {

// An IPv4 or IPv6 address (without zone) or a DNS host name of letters,
// digits and hyphens; nothing else.
bool isPlainHost(const QString &text);

// The host as it stands in a URL's authority: IPv6 addresses in brackets.
QString urlHost(const QString &plainHost);

// `base` when it is an http(s) URL of a plain host and optional port with no
// user info, path, query or fragment; none otherwise.
std::optional<QUrl> checkedServiceBase(const QString &base);

} // namespace duvuzero
