#pragma once
// The connection controller: one state object shared by every screen. It owns
// the catalogue and the selection, the chosen protocol, the connection state
// shown to the user, the user's switches and the connect/disconnect flows.
// Its behaviour is split by concern over several files (see the .cpp files
// named after each concern).
#include "connection/vpn_states.h"
#include "core/clock.h"
#include "core/view_ref.h"
#include "panel/server_model.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace duvuzero {

class VpnProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString vpnState READ vpnStateName NOTIFY changed)
    Q_PROPERTY(QString protocol READ protocolName NOTIFY changed)
    Q_PROPERTY(bool darkMode READ darkModeOn NOTIFY changed)
    Q_PROPERTY(bool dnsLeakProtection MEMBER dnsLeakProtection NOTIFY changed)
    Q_PROPERTY(bool autoConnectOn MEMBER autoConnectOn NOTIFY changed)
    Q_PROPERTY(bool isLoading MEMBER isLoading NOTIFY changed)
    Q_PROPERTY(bool isLoadingServers MEMBER isLoadingServers NOTIFY changed)
    Q_PROPERTY(bool isConnecting MEMBER isConnecting NOTIFY changed)
    Q_PROPERTY(bool isDisconnecting MEMBER isDisconnecting NOTIFY changed)

public:
    explicit VpnProvider(QObject *parent = nullptr);
    ~VpnProvider() override;

    // --- Readings -----------------------------------------------------------
    // The state screens and decisions use: a `connected` reported after the
    // user disconnected stays hidden until the next connect starts.
    DuvuzEroStates vpnState() const;
    int selectedServer() const;
    int selectedSubServer() const;
    // The domain of the group's endpoint whose role is exactly "primary", else of the first.
    static std::optional<QString> getPrimaryServer(const std::vector<VpsServer> &endpoints);

    // --- Toggle -------------------------------------------------------------
    // The one entry that starts or stops a tunnel; completes when the
    // dispatched flow has completed.
    QCoro::Task<> toggleVpn(ViewRef view);
    // For QML: starts toggleVpn without waiting.
    Q_INVOKABLE void toggle(QObject *view);

    // --- Switches -----------------------------------------------------------
    QCoro::Task<> loadThemeMode();
    Q_INVOKABLE void toggleDarkMode();

    // --- Fields other parts read and write ---------------------------------
    bool isFullMaskSelected = false;
    QString searchQuery;
    bool autoSelectProtocol = false;
    QString feedbackEmail;
    QString feedbackMessage;
    QString feedbackSubject;
    Protocols protocol = Protocols::vless;
    std::vector<Server> servers;
    std::vector<Server> filteredServers;
    std::map<Protocols, std::vector<Server>> serverCache;
    std::optional<SteadyTime> lastServersFetchAt;
    bool dnsLeakProtection = true;
    bool autoConnectOn = false;
    bool darkMode = false;
    bool isLoading = false;
    bool isLoadingServers = false;
    bool isConnecting = false;
    bool isDisconnecting = false;
    std::optional<SteadyTime> suppressUntil;
    bool connectRequested = false;
    bool acceptingStatusEvents = false;
    std::unique_ptr<Timer> openVpnFallbackTimer;
    bool initialSyncPhase = true;
    std::unique_ptr<Timer> guestPollingTimer;
    std::optional<SteadyTime> lastToggleAt;
    std::optional<SteadyTime> connectingSince;

    // Tells every screen to re-read what it shows.
    void notifyListeners() { emit changed(); }

signals:
    void changed();

protected:
    // The flows toggleVpn dispatches to.
    virtual QCoro::Task<> connectVmessVlessWireGuard(ViewRef view);
    virtual QCoro::Task<> disconnectSingbox();
    virtual QCoro::Task<> connectOpenVpn(ViewRef view);
    virtual QCoro::Task<> disconnectOpenVpn();

    int _selectedServer = 0;
    int _selectedSubServer = 0;
    DuvuzEroStates _vpnState = DuvuzEroStates::disconnected;
    bool _blockStartedEvents = false;

private:
    QString vpnStateName() const { return name(vpnState()); }
    QString protocolName() const { return name(protocol); }
    bool darkModeOn() const { return darkMode; }
    // Refuses with a red bar over `view` while it is on screen.
    static void refuse(const ViewRef &view, const QString &title, const QString &text);
};

} // namespace duvuzero
