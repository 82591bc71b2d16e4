/*
 * Wires the window, the VPN provider, the control socket and the tray together. State flows one
 * way: a change of the provider or of the window's visibility runs refreshTray, which feeds the
 * tray model, whose signal redraws the tray. Commands flow back from the menu as signals of the
 * model, and connect and disconnect pass through the same ClientControl that the socket server is
 * given. The model exists from the start but the icon only after afterFirstFrame, so the code here
 * has to work while m_tray is null.
 */
#include "desktop/desktop_shell.h"

#include "connection/vpn_provider.h"
#include "core/async.h"
#include "core/debug_log.h"
#include "desktop/artwork.h"
#include "desktop/connection_reading.h"
#include "desktop/tray.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>

namespace duvuzero {

namespace {
constexpr Millis trayDelay{1500};

ControlRequest plainRequest(ControlCommand command)
{
    ControlRequest request;
    request.command = command;
    return request;
}
} // namespace

// m_options is declared before m_control, so m_options.receiveLinks is already filled when it is
// read here, after the parameter was moved from. The tray callbacks test m_tray on each call
// because the tray is made later or not at all.
DesktopShell::DesktopShell(VpnProvider &vpn, QWindow &window, InstanceClaim claim, Options options)
    : m_vpn(vpn), m_window(&window), m_claim(std::move(claim)), m_options(std::move(options)),
      m_control(vpn, ClientControl::Window{[this] { showWindow(); }, m_options.receiveLinks}),
      m_closeToTray(window, CloseToTray::Tray{[this] { return m_tray && m_tray->visible(); },
                                              [this](const QString &title, const QString &text) {
                                                  if (m_tray)
                                                      m_tray->showMessage(title, text);
                                              }})
{
    if (m_claim.role == InstanceClaim::Role::first) {
        m_server = std::make_unique<ControlServer>(m_control);
        // A server that cannot listen is dropped, and the client runs on without a control socket.
        if (!m_server->listen(m_claim.socketPath))
            m_server.reset();
    } else {
        debugLog(QStringLiteral("Control: no control socket (%1)").arg(m_claim.why));
    }

    connect(&vpn, &VpnProvider::changed, this, &DesktopShell::refreshTray);
    connect(&window, &QWindow::visibleChanged, this, &DesktopShell::refreshTray);
    connect(&m_trayModel, &TrayModel::showWindowRequested, this, &DesktopShell::showWindow);
    connect(&m_trayModel, &TrayModel::hideWindowRequested, this, &DesktopShell::hideWindow);
    connect(&m_trayModel, &TrayModel::connectRequested, this, [this] {
        detach(m_control.handle(plainRequest(ControlCommand::connect)), QStringLiteral("Tray connect"));
    });
    connect(&m_trayModel, &TrayModel::disconnectRequested, this, [this] {
        detach(m_control.handle(plainRequest(ControlCommand::disconnect)), QStringLiteral("Tray disconnect"));
    });
    connect(&m_trayModel, &TrayModel::quitRequested, this, [] { QCoreApplication::quit(); });
    connect(&m_trayModel, &TrayModel::disconnectAndQuitRequested, this,
            [this] { detach(disconnectAndQuit(), QStringLiteral("Disconnect and Quit")); });
    // The signals tell only of later changes, so the model is filled once by hand.
    refreshTray();

    auto *quick = qobject_cast<QQuickWindow *>(&window);
    if (m_options.hidden || !quick) {
        // A hidden window may never swap a frame, so there is nothing to wait for. Queued, the
        // call runs from the event loop once the constructor has returned.
        QMetaObject::invokeMethod(this, &DesktopShell::afterFirstFrame, Qt::QueuedConnection);
    } else {
        // frameSwapped may come from the render thread: handled here, queued.
        m_firstFrame = connect(quick, &QQuickWindow::frameSwapped, this, [this] {
            // frameSwapped comes with each frame; left connected, it would replace the timer again
            // and again and keep putting the tray off.
            disconnect(m_firstFrame);
            // A moment later: the start-up's own frames (splash, then Home) come first.
            QPointer<DesktopShell> shell(this);
            m_trayTimer = std::make_unique<Timer>(Clock::instance(), trayDelay, Timer::Kind::OneShot, [shell] {
                if (shell)
                    shell->afterFirstFrame();
            });
        });
    }
}

DesktopShell::~DesktopShell() = default;

void DesktopShell::afterFirstFrame()
{
    // The tray is made once; a later call changes nothing.
    if (m_tray)
        return;
    QGuiApplication::setWindowIcon(applicationIcon());
    if (!Tray::available()) {
        debugLog(QStringLiteral("No system tray: closing the window ends the client"));
        return;
    }
    // The constructor already ran refreshTray, so the tray's first drawing shows the current
    // state.
    m_tray = std::make_unique<Tray>(m_trayModel);
    // With a tray, a hidden window is no reason to end.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void DesktopShell::refreshTray()
{
    // Without a selected location the model gets an empty text, which it shows as "No location
    // selected".
    const std::optional<SelectedLocation> location = selectedLocation(m_vpn);
    m_trayModel.update(trayStateOf(m_vpn), location ? location->text() : QString(),
                       m_window && m_window->isVisible());
}

void DesktopShell::showWindow()
{
    if (!m_window)
        return;
    // Only the minimized bit is cleared, so a window that was also maximized keeps that state.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void DesktopShell::hideWindow()
{
    if (m_window)
        m_window->hide();
}

QCoro::Task<> DesktopShell::disconnectAndQuit()
{
    // The reply is awaited before quitting, so the process does not end while the disconnect is
    // still under way.
    const Json reply = co_await m_lifetime.guard(m_control.handle(plainRequest(ControlCommand::disconnect)));
    // A reply without "ok" counts as failed. It is only logged, and the client quits all the same.
    if (!reply.value("ok", false))
        debugLog(QStringLiteral("Disconnect and Quit: the tunnel may still be up"));
    QCoreApplication::quit();
}

} // namespace duvuzero
