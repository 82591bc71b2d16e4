/*
 * Draws SVG files from one folder into images for QML. The part of the id before the question mark
 * names the file and the rest picks a plain, tinted or glowing drawing. The target size is settled
 * first, with room for the halo if there is one, and the drawing is then made at that size. A
 * refused name or an unreadable file gives a null image.
 */
#include "views/widgets/artwork_image_provider.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace duvuzero {

namespace {

// The halo spreads a quarter of the image's size beyond the outline on each side.
constexpr double glowSpread = 0.25;

QImage render(QSvgRenderer &svg, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

// "white", "8E08FC" or "#8E08FC" (a '#' cannot stand in the URL unescaped).
QColor colorFrom(const QString &text)
{
    const QColor named(text);
    // Bare hex digits are no colour name, so "8E08FC" fails the first reading and is read again as
    // "#8E08FC".
    return named.isValid() ? named : QColor(QLatin1Char('#') + text);
}

void tint(QImage &image, const QColor &color)
{
    QPainter painter(&image);
    // SourceIn takes the colour from the fill and the coverage from the image, so transparent
    // parts stay transparent and soft edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
}

// A blurred silhouette: drawn small, then scaled up smoothly twice.
QImage glow(QSvgRenderer &svg, QSize size, const QColor &color)
{
    // Undoes the growth made in requestImage(): a 360x180 canvas gives a 240x120 drawing with 60
    // and 30 pixels of margin.
    const QSize inner(qRound(size.width() / (1 + 2 * glowSpread)),
                      qRound(size.height() / (1 + 2 * glowSpread)));
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // This painter must end before tint() opens its own on the same image.
        QPainter painter(&canvas);
        svg.render(&painter, QRectF(QPointF((size.width() - inner.width()) / 2.0,
                                            (size.height() - inner.height()) / 2.0),
                                    inner));
    }
    tint(canvas, color);
    // For 360x180 the steps are 30x15, 120x60 and back to 360x180. The floor of 2x2 keeps small
    // images from shrinking to nothing.
    const QSize small = (size / 12).expandedTo(QSize(2, 2));
    QImage blurred = canvas.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(size / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return blurred;
}

} // namespace

ArtworkImageProvider::ArtworkImageProvider(QString folder)
    : QQuickImageProvider(QQuickImageProvider::Image), m_folder(std::move(folder))
{
}

QImage ArtworkImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString file = id.section(QLatin1Char('?'), 0, 0);
    const QUrlQuery query(id.section(QLatin1Char('?'), 1));
    // Only plain file names of our own folder: no way up or out of it.
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1String("..")))
        return {};
    QSvgRenderer svg(m_folder + QLatin1Char('/') + file);
    if (!svg.isValid())
        return {};

    const QSize natural = svg.defaultSize();
    const bool glowing = query.hasQueryItem(QStringLiteral("glow"));
    const double grow = glowing ? 1 + 2 * glowSpread : 1;
    QSize target = (QSizeF(natural) * grow).toSize();
    // A side that is not requested sets no limit: a 200x100 drawing asked for at width 50 becomes
    // 50x25. For a glow, the requested size includes the halo.
    if (requestedSize.width() > 0 || requestedSize.height() > 0)
        target = target.scaled(requestedSize.width() > 0 ? requestedSize.width() : INT_MAX,
                               requestedSize.height() > 0 ? requestedSize.height() : INT_MAX,
                               Qt::KeepAspectRatio);

    QImage image;
    if (glowing) {
        // With both "glow" and "tint" in the query, the glow wins.
        image = glow(svg, target, colorFrom(query.queryItemValue(QStringLiteral("glow"))));
    } else {
        image = render(svg, target);
        if (query.hasQueryItem(QStringLiteral("tint")))
            tint(image, colorFrom(query.queryItemValue(QStringLiteral("tint"))));
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace duvuzero
