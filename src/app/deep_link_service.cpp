/*
 * Each link ends up in one growing chain of tasks. Before markReady, receive only stores links;
 * markReady then feeds the stored ones to _enqueue, and later links go there directly. _enqueue
 * wraps the current chain in a new handleAfter task, which awaits the older one before it calls
 * _handle.
 */
#include "app/deep_link_service.h"

#include "core/debug_log.h"

#include <exception>

namespace duvuzero {

namespace {
QCoro::Task<> completed()
{
    co_return;
}
} // namespace

DeepLinkService::DeepLinkService() : m_handlingChain(completed()) {}

DeepLinkService &DeepLinkService::instance()
{
    static DeepLinkService service;
    return service;
}

QCoro::Task<> DeepLinkService::init()
{
    co_return;
}

void DeepLinkService::receive(const QUrl &uri)
{
    if (m_isReady)
        _enqueue(uri);
    else
        m_pendingLinks.append(uri);
}

void DeepLinkService::markReady()
{
    if (m_isReady)
        return;
    // Set before the loop, so a link received while the held-back ones are enqueued joins the
    // chain instead of a list that is not drained again.
    m_isReady = true;
    const QList<QUrl> links = std::exchange(m_pendingLinks, {});
    for (const QUrl &link : links)
        _enqueue(link);
}

void DeepLinkService::_enqueue(const QUrl &uri)
{
    m_handlingChain = handleAfter(std::move(m_handlingChain), uri);
}

QCoro::Task<> DeepLinkService::_handle(QUrl)
{
    co_return;
}

// Both parameters are taken by value: the coroutine outlives the _enqueue call, whose uri is only
// a reference.
QCoro::Task<> DeepLinkService::handleAfter(QCoro::Task<> previous, QUrl uri)
{
    try {
        co_await m_lifetime.guard(std::move(previous));
        co_await m_lifetime.guard(_handle(uri));
    } catch (const OwnerGone &) {
        // The service went while the link waited: the links behind it end
        // as well, unreported.
        throw;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("DeepLinkService: %1 failed: %2")
                     .arg(uri.toString(), QString::fromUtf8(error.what())));
    } catch (...) {
        debugLog(QStringLiteral("DeepLinkService: %1 failed: unknown error").arg(uri.toString()));
    }
}

} // namespace duvuzero
