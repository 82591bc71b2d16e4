#pragma once
// The process-wide network access manager and the text decoding of bodies.
#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <memory>

class QNetworkAccessManager;

namespace duvuzero {

QNetworkAccessManager &networkAccess();

// Owns a reply and lets the event loop delete it: a coroutine resumed from
// the reply's own signal must not delete the object that is still emitting.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, DeleteLater>;

// Decodes by the charset of the Content-Type; without one, JSON is UTF-8 and
// anything else Latin-1.
QString decodeBodyText(const QByteArray &body, const QByteArray &contentType);
bool isJsonContentType(const QByteArray &contentType);

} // namespace duvuzero
