#pragma once
// Flag pictures of destinations, fetched once per address and kept for the
// whole run: every page and row that shows a flag asks here, and only the
// first asker of an address makes a request.
#include <QHash>
#include <QImage>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <vector>

namespace duvuzero {

class EsimFlagCache {
public:
    // A null image: no flag (the page draws the globe).
    using Done = std::function<void(const QImage &)>;

    // Pictures larger than this are not flags and are refused undecoded.
    static constexpr int maxSide = 1000;
    // Enough for every country twice over; past it pictures are not kept.
    static constexpr int maxEntries = 500;

    static EsimFlagCache &instance();

    // Calls `done` with the picture at `url` (http or https only): at once
    // when it is known, otherwise when the one request for it ends. A failed
    // request is not remembered, so a later visit asks again.
    void request(const QUrl &url, Done done);

    bool contains(const QUrl &url) const { return m_images.contains(url); }
    void clear() { m_images.clear(); }

private:
    QCoro::Task<> fetch(QUrl url);

    QHash<QUrl, QImage> m_images;
    QHash<QUrl, std::vector<Done>> m_waiting;
};

// A flag picture from its bytes; null when they are no image or too large.
QImage decodeFlag(const QByteArray &bytes);

} // namespace duvuzero
