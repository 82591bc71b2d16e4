/*
 * Renders SVG resources into square transparent images and collects several sizes into an icon. A
 * missing or unreadable resource gives a null image, which the icon builder skips, so the icon
 * then has no pixmaps.
 */
#include "desktop/artwork.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace duvuzero {

QImage drawArtwork(const QString &name, int size)
{
    const QString file = QStringLiteral(":/assets/%1.svg").arg(name);
    if (!QFile::exists(file))
        return {};
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Kept in proportion and centred: the emblem is taller than wide.
    QSizeF drawn = renderer.defaultSize();
    // A 50 by 100 drawing at size 32 scales to 16 by 32, and the centring below puts it 8 pixels
    // from the left.
    drawn.scale(size, size, Qt::KeepAspectRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), drawn));
    return image;
}

QIcon artworkIcon(const QString &name)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        const QImage image = drawArtwork(name, size);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon applicationIcon()
{
    return artworkIcon(QStringLiteral("logo"));
}

} // namespace duvuzero
