#pragma once
// The process-wide network access manager and the text decoding of bodies.
#include <QByteArray>
#include <QString>

class QNetworkAccessManager;

namespace duvuzero {

QNetworkAccessManager &networkAccess();

// Decodes by the charset of the Content-Type; without one, JSON is UTF-8 and
// anything else Latin-1.
QString decodeBodyText(const QByteArray &body, const QByteArray &contentType);
bool isJsonContentType(const QByteArray &contentType);

} // namespace duvuzero
