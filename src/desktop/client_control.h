#pragma once
// The running client's answers to the control socket: status, connect,
// disconnect, protocol and location act on the controller the way the
// window's own controls do; activate raises the window and hands links to
// the deep-link queue.
#include "desktop/control_server.h"

#include <functional>

namespace duvuzero {

class VpnProvider;

class ClientControl : public ControlHandler {
public:
    struct Window {
        std::function<void()> raise;
        std::function<void(const QStringList &)> receiveLinks;
    };

    ClientControl(VpnProvider &vpn, Window window);

    QCoro::Task<Json> handle(ControlRequest request) override;

    // The status answer: state, protocol, location and connected since.
    Json status() const;

private:
    QCoro::Task<Json> connectTunnel();
    QCoro::Task<Json> disconnectTunnel();
    QCoro::Task<Json> chooseProtocol(QString name);
    QCoro::Task<Json> chooseLocation(qint64 cityId);
    // Waits out the controller's debounce of toggles, so a command right
    // after a tap (or another command) is not dropped.
    QCoro::Task<> afterToggleDebounce();
    Json withStatus(Json reply) const;

    VpnProvider &m_vpn;
    Window m_window;
    Lifetime m_lifetime; // last
};

} // namespace duvuzero
