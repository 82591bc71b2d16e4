#pragma once
// Holds incoming links back until the main frame is on screen, then handles
// them one after another through a chain of tasks: a link is handled only
// after the one ahead of it has finished, and a failing link never stops the
// links behind it.
#include "core/lifetime.h"

#include <QCoroTask>
#include <QList>
#include <QUrl>

namespace duvuzero {

class DeepLinkService {
public:
    static DeepLinkService &instance();
    virtual ~DeepLinkService() = default;

    DeepLinkService(const DeepLinkService &) = delete;
    DeepLinkService &operator=(const DeepLinkService &) = delete;

    // Nothing to prepare; completes at once.
    QCoro::Task<> init();

    // The way in for a link: held back until markReady, handled at once after it.
    void receive(const QUrl &uri);
    // From now on links are handled at once; the held-back ones go first, in
    // arrival order. Only the first call has an effect.
    void markReady();

    bool isReady() const { return m_isReady; }
    const QList<QUrl> &pendingLinks() const { return m_pendingLinks; }

protected:
    DeepLinkService();

    // Appends the handling of one link to the chain.
    void _enqueue(const QUrl &uri);
    // Handles one link. Links carry no meaning yet, so this completes at once.
    virtual QCoro::Task<> _handle(QUrl uri);

private:
    QCoro::Task<> handleAfter(QCoro::Task<> previous, QUrl uri);

    bool m_isReady = false;
    QList<QUrl> m_pendingLinks;
    QCoro::Task<> m_handlingChain;
    Lifetime m_lifetime; // last: marks the service gone before its members go
};

} // namespace duvuzero
