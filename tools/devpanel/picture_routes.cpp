#include "flag_pictures.h"
#include "panel_routes.h"

#include <QRegularExpression>

namespace duvuzero::devpanel {

namespace {

constexpr int flagWidth = 80;

// A picture is public, as a panel's uploads are: the client loads it as a
// network image, without the panel's credentials.
PanelReply flag(const QString &file)
{
    static const QRegularExpression flagFile(QStringLiteral("^([a-z]{2})\\.png$"));
    const auto match = flagFile.match(file);
    const QByteArray png = match.hasMatch() ? FlagPictures::shared().flagPng(match.captured(1), flagWidth) : QByteArray();
    if (png.isEmpty())
        return failure(404, QStringLiteral("Not Found"));
    PanelReply reply{200, png, "image/png"};
    reply.cacheControl = "max-age=86400";
    return reply;
}

} // namespace

void addPictureRoutes(Router &router)
{
    router.add("GET", QStringLiteral("flags/w80/{file}"),
               [](const PanelRequest &, const QStringList &segments) { return flag(segments.value(0)); });
}

} // namespace duvuzero::devpanel
