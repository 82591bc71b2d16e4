#pragma once
// The client's life on the desktop around its window: the control socket
// (second starts and duvuzero-ctl), the tray with its menu, closing to the
// tray, and the window's icon. The tray and the icon are made a moment after
// the window's first frame, so they add nothing to the time until it shows
// the splash and then Home.
#include "desktop/client_control.h"
#include "desktop/close_to_tray.h"
#include "desktop/control_server.h"
#include "desktop/single_instance.h"
#include "desktop/tray_model.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>

namespace duvuzero {

class Tray;
class VpnProvider;

class DesktopShell : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool hidden = false; // the window stays hidden; the tray is made at once
        std::function<void(const QStringList &)> receiveLinks;
    };

    DesktopShell(VpnProvider &vpn, QWindow &window, InstanceClaim claim, Options options);
    ~DesktopShell() override;

    TrayModel &trayModel() { return m_trayModel; }
    bool hasTray() const { return m_tray != nullptr; }

    void showWindow();
    void hideWindow();

private:
    void afterFirstFrame();
    void refreshTray();
    QCoro::Task<> disconnectAndQuit();

    VpnProvider &m_vpn;
    QPointer<QWindow> m_window;
    InstanceClaim m_claim;
    Options m_options;
    TrayModel m_trayModel;
    ClientControl m_control;
    std::unique_ptr<ControlServer> m_server;
    std::unique_ptr<Tray> m_tray;
    CloseToTray m_closeToTray;
    QMetaObject::Connection m_firstFrame;
    std::unique_ptr<Timer> m_trayTimer;
    Lifetime m_lifetime; // last
};

} // namespace duvuzero
