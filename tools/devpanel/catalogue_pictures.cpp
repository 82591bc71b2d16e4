/*
 * Builds the relative path of a country's flag and, when a server object is handed out, puts the
 * panel's base URL in front of such a path.
 */
#include "catalogue_pictures.h"

#include <QUrl>

namespace duvuzero::devpanel {

QString flagPicturePath(const QString &code)
{
    return QStringLiteral("flags/w80/") + code.toLower() + QStringLiteral(".png");
}

Json withPictureAddress(Json server, const QString &baseUrl)
{
    if (!server.is_object())
        return server;
    const auto image = server.find("image");
    if (image == server.end() || !image->is_string())
        return server;
    const QString address = QString::fromStdString(image->get<std::string>());
    // Only a plain relative path: no scheme, no host, not rooted.
    const QUrl url(address, QUrl::StrictMode);
    // QUrl counts "//host/a.png" as relative because it has no scheme, so the host needs its own
    // test.
    if (address.isEmpty() || !url.isValid() || !url.isRelative() || !url.host().isEmpty() || address.startsWith(QLatin1Char('/')))
        return server;
    *image = str(baseUrl + address);
    return server;
}

} // namespace duvuzero::devpanel
