#pragma once
// Opening web pages in the external browser: http and https only.
#include <QUrl>

#include <functional>

namespace duvuzero {

using UrlOpener = std::function<bool(const QUrl &)>;

// Opens `url` with the desktop's browser when its scheme is http or https
// and it names a host; anything else is refused with a log line.
bool openExternalUrl(const QUrl &url);

// Replaces the desktop opener (tests); an empty function restores it.
void setUrlOpener(UrlOpener opener);

// Installs an opener for its lifetime.
class ScopedUrlOpener {
public:
    explicit ScopedUrlOpener(UrlOpener opener);
    ~ScopedUrlOpener();
    ScopedUrlOpener(const ScopedUrlOpener &) = delete;
    ScopedUrlOpener &operator=(const ScopedUrlOpener &) = delete;
};

} // namespace duvuzero
