/*
 * Answers flag requests from memory, joins them to a running fetch, or starts a new one, in that
 * order. An address is in m_waiting exactly while its fetch runs, which keeps it to one request at
 * a time. Nothing is locked, so calls have to stay on one thread.
 */
#include "esim/esim_flag_cache.h"

#include "core/async.h"
#include "esim/esim_destinations.h"
#include "esim/esim_service.h"
#include "platform/web_address.h"

#include <QBuffer>
#include <QImageReader>

namespace duvuzero {

EsimFlagCache &EsimFlagCache::instance()
{
    static EsimFlagCache cache;
    return cache;
}

void EsimFlagCache::request(const QUrl &url, Done done)
{
    if (!isWebAddress(url)) {
        done(QImage());
        return;
    }
    if (const auto known = m_images.constFind(url); known != m_images.constEnd()) {
        done(*known);
        return;
    }
    auto waiting = m_waiting.find(url);
    if (waiting != m_waiting.end()) {
        waiting->push_back(std::move(done));
        return;
    }
    // Entered before the fetch starts, because a fetch that ends at once already looks for its
    // callbacks here.
    m_waiting.insert(url, {std::move(done)});
    detach(fetch(url), QStringLiteral("EsimFlagCache.fetch"));
}

QCoro::Task<> EsimFlagCache::fetch(QUrl url)
{
    const std::optional<QByteArray> bytes = co_await EsimService::getFlagImage(url);
    const QImage image = bytes ? decodeFlag(*bytes) : QImage();
    // When the cache is full the picture is still delivered, but the next request fetches it
    // again.
    if (!image.isNull() && m_images.size() < maxEntries)
        m_images.insert(url, image);
    // Taken out before the callbacks run, so one that calls request() again does not change the
    // list being walked.
    const std::vector<Done> waiting = m_waiting.take(url);
    for (const Done &done : waiting)
        done(image);
}

QImage decodeFlag(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is read ahead of the pixels, so an oversized picture is never decoded. A side of
    // 1000 passes, 1001 does not, and a picture whose size cannot be told is refused.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > EsimFlagCache::maxSide || size.height() > EsimFlagCache::maxSide)
        return {};
    return reader.read();
}

} // namespace duvuzero
