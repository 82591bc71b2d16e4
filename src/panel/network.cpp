/*
 * Hands out one network access manager and turns body bytes into text by the charset of the
 * Content-Type, with the JSON test choosing the default when none is named.
 */
#include "panel/network.h"

#include <QNetworkAccessManager>
#include <QStringDecoder>

namespace duvuzero {

QNetworkAccessManager &networkAccess()
{
    // Built on the first call, in that call's thread, to which Qt then ties its use.
    static QNetworkAccessManager manager;
    return manager;
}

bool isJsonContentType(const QByteArray &contentType)
{
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    return mime == "application/json" || mime.endsWith("+json");
}

QString decodeBodyText(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset;
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so parameters start at 1. For charset="utf-8" the eight characters
    // of the prefix and the quotes are dropped, leaving utf-8.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (part.toLower().startsWith("charset="))
            charset = part.mid(8).trimmed().replace('"', "");
    }
    if (charset.isEmpty())
        return isJsonContentType(contentType) ? QString::fromUtf8(body) : QString::fromLatin1(body);
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromUtf8(body); // an unknown charset: UTF-8 is the likeliest
    return decoder.decode(body);
}

} // namespace duvuzero
