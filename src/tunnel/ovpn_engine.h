#pragma once
// The OpenVPN facade the connection controller holds: it creates the helper
// process manager on first use and forwards to it. Virtual, so the flows can
// be tested against a recording engine.
#include "core/lifetime.h"
#include "tunnel/openvpn_status.h"
#include "tunnel/windows_openvpn_service.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace duvuzero {

class OVPNEngine {
public:
    virtual ~OVPNEngine();

    // Creates the service when there is none and initialises it (unpacking,
    // status poll).
    virtual QCoro::Task<> initialize();
    // True when the helper's connect was launched with this profile.
    virtual QCoro::Task<bool> connectopenvpn(QString profile, QString password, QString username);
    virtual QCoro::Task<> disconnectOpenVpn();
    // A fresh status from the helper; none while there is no service.
    virtual QCoro::Task<std::optional<WindowsVPNStatus>> getWindowsStatus();
    // The service's status reports. It exists before the service does and
    // relays it once created, so a listener attached at start-up hears the
    // first connect too.
    virtual WindowsStatusStream *windowsStatusStream();

    std::unique_ptr<WindowsOpenVPNService> service;

private:
    WindowsStatusStream m_statusRelay;
    // Last: marks the engine gone before its members go; the controller
    // that owns it can go while a command runs.
    Lifetime m_lifetime;
};

} // namespace duvuzero
