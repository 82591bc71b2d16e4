// VpnProvider: what start-up asks of the sing-box back-end.
#include "connection/singbox_messages.h"
#include "connection/vpn_provider.h"

#include <QPointer>

namespace duvuzero {

void VpnProvider::_startSingbox()
{
    singbox->init();
}

QCoro::Task<QString> VpnProvider::_singboxStatus()
{
    co_return co_await m_lifetime.guard(singbox->getVPNStatus());
}

void VpnProvider::_registerSingboxStatusCallback()
{
    // The facade lives as long as the process; the controller may not.
    QPointer<VpnProvider> self(this);
    singbox->setStatusCallback([self](const QString &status, bool connected) {
        if (self)
            self->onSingboxStatus(status, connected);
    });
    singbox->setPermissionDeniedCallback([self] {
        if (self)
            showSingboxFailure(self->singboxConnectView, SingboxFailure::permissionDenied);
    });
}

} // namespace duvuzero
