/*
 * Draws a flag of three bands whose colours and direction are taken from a hash of the country
 * code, so it needs no picture files.
 */
#include "flag_artwork.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <array>

namespace duvuzero::devpanel {

namespace {

// A small palette of flag colours.
constexpr std::array<QRgb, 8> palette{0xffd52b1e, 0xffffffff, 0xff0039a6, 0xff009246, 0xfffcd116,
                                      0xff000000, 0xffef7d00, 0xff6cace4};

} // namespace

QByteArray flagPng(const QString &code, int width)
{
    if (width < 1 || width > 2000)
        return {};
    const int height = qMax(1, width * 2 / 3);
    const QByteArray letters = code.toLower().toUtf8();
    // A multiplicative hash; the unsigned arithmetic wraps on overflow. "fr" gives 5863389.
    uint seed = 5381;
    for (const char c : letters)
        seed = seed * 33 + uchar(c);

    // Three bands of three different colours; vertical or horizontal by the code.
    std::array<QRgb, 3> bands{};
    // Each band reads its own three bits of the hash, enough for eight colours: "fr" gives the
    // indexes 5, 3 and 7. Bit 10 picks the direction, here horizontal.
    for (int i = 0; i < 3; ++i)
        bands[i] = palette[(seed >> (3 * i)) % palette.size()];
    if (bands[1] == bands[0])
        bands[1] = palette[(seed + 1) % palette.size()];
    if (bands[2] == bands[1] || bands[2] == bands[0])
        bands[2] = palette[(seed + 3) % palette.size()];
    const bool vertical = (seed >> 10) % 2 == 0;

    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Integer division finds the band: at width 80, columns 0 to 26 fall in the first, 27 to
        // 53 in the second and the rest in the third.
        for (int x = 0; x < width; ++x)
            line[x] = bands[qMin(2, vertical ? x * 3 / width : y * 3 / height)];
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace duvuzero::devpanel
