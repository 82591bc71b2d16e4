#pragma once
// "image://esimflag/{code}": the store's flag of a two-letter code, fetched
// once per run through the flag cache. Every flag of the eSIM pages comes
// from here, so a second visit makes no new request.
#include <QQuickAsyncImageProvider>

namespace duvuzero {

class EsimFlagProvider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};

} // namespace duvuzero
