#include "views/esim/esim_flag_provider.h"

#include "esim/esim_destinations.h"
#include "esim/esim_flag_cache.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPainter>
#include <QQuickTextureFactory>

#include <algorithm>
#include <memory>

namespace duvuzero {

namespace {

// Shared by a response (living on the image reader's thread) and the cache's
// answer (arriving on the user-interface thread): whichever ends last frees it.
struct FlagAnswer {
    QMutex mutex;
    QQuickImageResponse *response = nullptr;
};

// The middle square of a flag, scaled to the requested side and cut to a
// circle: the pages draw round flags without a shader (the software
// renderer has none).
QImage roundFlag(const QImage &flag, QSize requested)
{
    if (flag.isNull())
        return {};
    const int side = std::min(flag.width(), flag.height());
    const int target = std::clamp(std::max(requested.width(), requested.height()) > 0
                                      ? std::max(requested.width(), requested.height()) : side,
                                  1, EsimFlagCache::maxSide);
    const QImage square = flag.copy((flag.width() - side) / 2, (flag.height() - side) / 2, side, side)
                              .scaled(target, target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage round(target, target, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(square));
    painter.drawEllipse(QRectF(0, 0, target, target));
    return round;
}

class FlagResponse : public QQuickImageResponse {
public:
    explicit FlagResponse(QSize requestedSize)
        : m_requestedSize(requestedSize), m_answer(std::make_shared<FlagAnswer>())
    {
        m_answer->response = this;
    }

    ~FlagResponse() override
    {
        QMutexLocker lock(&m_answer->mutex);
        m_answer->response = nullptr;
    }

    // Asks the cache on the user-interface thread; the answer ends the response.
    void ask(const QUrl &url)
    {
        std::shared_ptr<FlagAnswer> answer = m_answer;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [answer, url] {
            EsimFlagCache::instance().request(url, [answer](const QImage &image) {
                QMutexLocker lock(&answer->mutex);
                if (auto *response = static_cast<FlagResponse *>(answer->response))
                    response->finish(image);
            });
        }, Qt::QueuedConnection);
    }

    void finish(const QImage &image)
    {
        m_image = roundFlag(image, m_requestedSize);
        emit finished();
    }

    void refuse()
    {
        emit finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    QString errorString() const override
    {
        return m_image.isNull() ? QStringLiteral("no flag") : QString();
    }

private:
    QSize m_requestedSize;
    QImage m_image;
    std::shared_ptr<FlagAnswer> m_answer;
};

} // namespace

QQuickImageResponse *EsimFlagProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new FlagResponse(requestedSize);
    const QUrl url = flagImageUrl(id);
    if (url.isEmpty())
        QMetaObject::invokeMethod(response, [response] { response->refuse(); }, Qt::QueuedConnection);
    else
        response->ask(url);
    return response;
}

} // namespace duvuzero
