/*
 * Sends web addresses to one process-wide opener function, or to the desktop's browser while that
 * function is empty, once isWebAddress has accepted them.
 */
#include "platform/url_opener.h"

#include "core/debug_log.h"
#include "platform/web_address.h"

#include <QDesktopServices>

namespace duvuzero {

namespace {

UrlOpener &installedOpener()
{
    // Created empty on first use; openExternalUrl takes an empty function to mean the desktop's
    // browser.
    static UrlOpener opener;
    return opener;
}

} // namespace

bool openExternalUrl(const QUrl &url)
{
    // The URL itself is not logged: its query may carry personal data.
    if (!isWebAddress(url)) {
        debugLog(QStringLiteral("openExternalUrl: refused a URL with scheme \"%1\"").arg(url.scheme().toLower()));
        return false;
    }
    const UrlOpener &opener = installedOpener();
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    if (!opened)
        debugLog(QStringLiteral("openExternalUrl: the browser did not open %1").arg(url.host()));
    return opened;
}

void setUrlOpener(UrlOpener opener)
{
    installedOpener() = std::move(opener);
}

ScopedUrlOpener::ScopedUrlOpener(UrlOpener opener)
{
    setUrlOpener(std::move(opener));
}

ScopedUrlOpener::~ScopedUrlOpener()
{
    // Leaves the desktop's browser in charge, whatever was installed before this scope began.
    setUrlOpener({});
}

} // namespace duvuzero
