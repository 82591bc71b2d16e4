/*
 * Turns the SVG flags of one folder into PNGs and keeps them in memory. flagPng and bannerPng
 * check the size and share render, which checks the code, looks in the cache and draws only what
 * is not there yet. A failure gives empty bytes and is not cached, so the next call tries again.
 * The cache has no lock and drops nothing, so calls on one instance must not overlap.
 */
#include "flag_pictures.h"

#include "svg_markers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace duvuzero::devpanel {

namespace {

// Bounds each side asked for and the derived height; at four bytes a pixel the largest image takes
// 16 MB.
constexpr int maxSide = 2000;

// Only a code of two lower-case letters names a file: nothing else of a
// request reaches the file system.
bool isFlagCode(const QString &code)
{
    static const QRegularExpression twoLetters(QStringLiteral("^[a-z]{2}$"));
    return twoLetters.match(code).hasMatch();
}

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

QString defaultFlagFolder()
{
    return QStringLiteral(DEVPANEL_FLAG_ICONS_DIR "/flags/4x3");
}

FlagPictures::FlagPictures(QString folder) : _folder(std::move(folder)) {}

FlagPictures &FlagPictures::shared()
{
    static FlagPictures pictures;
    return pictures;
}

QString FlagPictures::svgPath(const QString &code) const
{
    return QDir(_folder).filePath(code + QStringLiteral(".svg"));
}

// "xx" is the package's blank stand-in for an unknown flag, no country's.
bool FlagPictures::hasFlag(const QString &code) const
{
    // Checked left to right, so the disk is consulted only for a code that passed the first two
    // tests.
    return isFlagCode(code) && code != QLatin1String("xx") && QFileInfo(svgPath(code)).isFile();
}

// Leaves out "xx", as hasFlag refuses it too.
int FlagPictures::flagCount() const
{
    const QStringList files = QDir(_folder).entryList({QStringLiteral("??.svg")}, QDir::Files);
    return int(files.size() - files.count(QStringLiteral("xx.svg")));
}

QByteArray FlagPictures::flagPng(const QString &code, int width)
{
    if (width < 1 || width > maxSide)
        return {};
    // The height of 0 asks render to derive it from the flag.
    return render(code, QSize(width, 0), false);
}

QByteArray FlagPictures::bannerPng(const QString &code, QSize size)
{
    if (size.width() < 1 || size.height() < 1 || size.width() > maxSide || size.height() > maxSide)
        return {};
    return render(code, size, true);
}

// `size` with height 0: the width, and the height the flag's shape gives.
QByteArray FlagPictures::render(const QString &code, QSize size, bool cover)
{
    if (!hasFlag(code))
        return {};
    // Built before the height is derived, so "de/80x0/0" is found again without opening the SVG.
    // The last part keeps a banner apart from a flag of the same size.
    const QString key = QStringLiteral("%1/%2x%3/%4").arg(code).arg(size.width()).arg(size.height()).arg(cover);
    if (const auto known = _rendered.constFind(key); known != _rendered.constEnd())
        return *known;

    QFile file(svgPath(code));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSvgRenderer svg(expandMarkers(file.readAll()));
    const QSizeF shape = svg.viewBoxF().size();
    // An empty shape would mean a division by zero in the scaling below.
    if (!svg.isValid() || shape.isEmpty())
        return {};
    // A 4:3 view box at width 80 gives a height of 60.
    if (size.height() == 0)
        size.setHeight(qBound(1, qRound(size.width() * shape.height() / shape.width()), maxSide));

    // Scaled alike in both directions: to the width, or to cover the banner.
    const qreal scale = cover ? qMax(size.width() / shape.width(), size.height() / shape.height())
                              : size.width() / shape.width();
    // For an 800x440 banner a 4:3 flag is drawn at 800x600; centring puts its top at -80, so 80
    // pixels are cut above and below.
    const QSizeF drawn = shape * scale;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is encoded.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(QRect(QPoint(0, 0), size));
        svg.render(&painter, QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn));
    }
    const QByteArray png = pngOf(image);
    _rendered.insert(key, png);
    return png;
}

} // namespace duvuzero::devpanel
