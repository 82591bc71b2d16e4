/*
 * Checks validity, scheme and host together, so a relative address fails for its empty scheme.
 */
#include "platform/web_address.h"

namespace duvuzero {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace duvuzero
