#pragma once
// The connection controller: one state object shared by every screen. It owns
// the catalogue and the selection, the chosen protocol, the connection state
// shown to the user, the user's switches and the connect/disconnect flows.
// Its behaviour is split by concern over several files (see the .cpp files
// named after each concern).
#include "connection/account_state.h"
#include "connection/shown_servers.h"
#include "connection/vpn_states.h"
#include "core/clock.h"
#include "core/lifetime.h"
#include "core/view_ref.h"
#include "panel/server_model.h"
#include "tunnel/kill_switch_link.h"
#include "tunnel/ovpn_engine.h"
#include "tunnel/network_singbox.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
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
    Q_PROPERTY(bool killSwitch READ killSwitchOn NOTIFY changed)
    Q_PROPERTY(bool allowLocalNetwork READ localNetworkAllowed NOTIFY changed)
    Q_PROPERTY(bool internetBlocked READ blocked NOTIFY changed)
    Q_PROPERTY(bool isLoading MEMBER isLoading NOTIFY changed)
    Q_PROPERTY(bool isLoadingServers MEMBER isLoadingServers NOTIFY changed)
    Q_PROPERTY(bool isConnecting MEMBER isConnecting NOTIFY changed)
    Q_PROPERTY(bool isDisconnecting MEMBER isDisconnecting NOTIFY changed)
    Q_PROPERTY(bool isFullMaskSelected READ fullMaskSelected WRITE setFullMaskSelected NOTIFY changed)
    Q_PROPERTY(QString searchQuery MEMBER searchQuery NOTIFY changed)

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

    // --- Catalogue and selection --------------------------------------------
    // Fetches (or takes from the 5-minute cache) the catalogue of the current
    // protocol and restores the selection stored for it.
    QCoro::Task<> getServersPlease(bool forceRefresh = false);
    // Rebuilds filteredServers: search, sort by name, the selected location first.
    void filterSrvList();
    QCoro::Task<> loadSelectedServerIndex();
    // Selects a location and city, disconnecting first when a tunnel is up, then connects.
    QCoro::Task<> changeCountry(int serverIndex, int subServerIndex, ViewRef view);
    // True when `protocol` is now the chosen one; refused unless disconnected.
    QCoro::Task<bool> setProtocol(Protocols protocol, ViewRef view = {});
    QCoro::Task<> lProtocolFromStorage();
    static QString _selectedServerIdKey(Protocols protocol);
    static QString _selectedSubServerIdKey(Protocols protocol);
    // The panel's catalogue family of a protocol.
    static QString protocolFamily(Protocols protocol);

    // For QML.
    Q_INVOKABLE void setSearchQuery(const QString &text);
    Q_INVOKABLE void chooseLocation(int serverIndex, int subServerIndex, QObject *view);
    Q_INVOKABLE void chooseProtocol(const QString &protocolName, QObject *view);
    void setFullMaskSelected(bool selected);

    // --- Switches -----------------------------------------------------------
    QCoro::Task<> loadThemeMode();
    QCoro::Task<> loadDnsLeakProtection();
    Q_INVOKABLE void toggleDarkMode();
    Q_INVOKABLE void toggleDnsLeakProtection();
    Q_INVOKABLE void toggleAutoConnectState();

    // --- Kill switch (kill_switch.cpp) --------------------------------------
    // The tunnel service holds the firewall; the controller keeps the user's
    // choice, sends it, and shows when a dropped tunnel leaves the internet
    // blocked. Without a link (no tunnel service) the switch cannot be on.
    // From now on the kill switch goes through `link` (not owned; null: none).
    void useKillSwitchLink(KillSwitchLink *link);
    KillSwitchLink *killSwitchLink() const { return m_killSwitchLink.data(); }
    // Start-up: reads the stored switches, finds the tunnel service's link
    // when there is none yet, sends the switches once and takes up a
    // blocking the service already holds.
    QCoro::Task<> syncKillSwitch();
    // Each sends the new value; refused, the switch goes back and a bar over
    // `view` says why.
    QCoro::Task<> setKillSwitch(bool enabled, bool allowLocal, ViewRef view);
    Q_INVOKABLE void toggleKillSwitch(QObject *view);
    Q_INVOKABLE void toggleAllowLocalNetwork(QObject *view);
    // The service's state changed (or was read): "blocked" shows the
    // blocking, any other state ends it.
    void onTunnelState(const QString &state);
    // In force: on, and a tunnel service to hold it.
    bool killSwitchOn() const { return killSwitch && m_killSwitchLink; }
    bool localNetworkAllowed() const { return allowLocalNetwork; }
    bool blocked() const { return internetBlocked; }

    // --- Start-up, automatic connection, account refresh, sign-out ----------
    // The account state the guest refresh and init use; handed in at start-up.
    void setAccountState(AccountState *account) { m_account = account; }
    // Called once by the splash screen, which waits for it.
    QCoro::Task<> init(ViewRef view);
    QCoro::Task<> checkAndRestoreTimer();
    QCoro::Task<> autoConnect(ViewRef view);
    QCoro::Task<> getTheGuestUser(ViewRef view);
    void startGuestUserPolling(ViewRef view);
    QCoro::Task<> _pollGuestUserData();
    QCoro::Task<> signOut(ViewRef view);
    Q_INVOKABLE void startSignOut(QObject *view);
    // An account token or a signed-in session is stored.
    static bool hasStoredAccount();
    // Stops the guest refresh; afterwards the controller notifies no one.
    void dispose();

    // --- Feedback and notifications -----------------------------------------
    // Sends the feedback buffers with the account's e-mail address to the
    // panel; every outcome is a message bar over `view` while it is on screen.
    QCoro::Task<> addFeedback(ViewRef view);
    // Requests the panel's notifications at start-up; failures are only logged.
    QCoro::Task<> getNotifications();

    // --- Fields other parts read and write ---------------------------------
    bool isFullMaskSelected = false;
    QString searchQuery;
    bool autoSelectProtocol = false;
    QString feedbackEmail;
    QString feedbackMessage;
    QString feedbackSubject;
    Protocols protocol = Protocols::vless;
    std::vector<Server> servers;
    // Positions into `servers`; rebuilt by filterSrvList whenever `servers` changes.
    ShownServers filteredServers;
    std::map<Protocols, std::vector<Server>> serverCache;
    std::optional<SteadyTime> lastServersFetchAt;
    bool dnsLeakProtection = true;
    bool autoConnectOn = false;
    // The user's kill switch choice, as last accepted by the tunnel service.
    bool killSwitch = false;
    bool allowLocalNetwork = true;
    // A dropped tunnel's rules keep the internet closed.
    bool internetBlocked = false;
    // A change of the kill switch is on its way to the service.
    bool settingKillSwitch = false;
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
    AccountState *authProvider = nullptr;
    // A toggle closer than this to the one before is ignored.
    static constexpr Millis toggleDebounce{1000};
    std::optional<SteadyTime> lastToggleAt;
    std::optional<SteadyTime> connectingSince;
    std::unique_ptr<OVPNEngine> ovpnEngine = std::make_unique<OVPNEngine>();
    // The sing-box facade; flow tests put a recording one in its place.
    NetworkSingbox *singbox = &NetworkSingbox::instance();
    // The screen that asked for the running sing-box connect (for a late
    // "Permission Denied" when sing-box may not create its tunnel device).
    ViewRef singboxConnectView;

    // The sing-box status callback: moves the state by the reported text.
    void onSingboxStatus(const QString &status, bool connected);
    // Subscribes to the facade's status stream, then runs `stop` (whose
    // failure it passes on), so a terminal status reported while sing-box
    // stops is seen; completes with true when one was seen within 5 seconds
    // of `stop` completing.
    QCoro::Task<bool> _waitForSingboxTerminalDisconnect(std::function<QCoro::Task<>()> stop);

    // The OpenVPN status listener, subscribed once (start-up, when the
    // protocol is OpenVPN); later calls do nothing.
    void attachOpenVpnStatusListener();
    void _onOpenVpnStatus(const WindowsVPNStatus &status);
    // The OpenVPN branch of the restore at start-up: "started" or "stopped".
    QCoro::Task<QString> _openVpnLiveStatus();

    // Tells every screen to re-read what it shows (no one after dispose).
    void notifyListeners()
    {
        if (!m_disposed)
            emit changed();
    }

signals:
    void changed();

protected:
    // The flows toggleVpn dispatches to.
    virtual QCoro::Task<> connectVmessVlessWireGuard(ViewRef view);
    virtual QCoro::Task<> disconnectSingbox();
    // True when connected or when it gave way to a disconnect; false when it failed or was refused.
    virtual QCoro::Task<bool> connectOpenVpn(ViewRef view);
    virtual QCoro::Task<> disconnectOpenVpn();
    // One endpoint of the sing-box connect; true when the flow is done.
    // `flow` is the connect's number: once another sing-box flow started, the
    // attempt stops without starting sing-box or touching the state.
    QCoro::Task<bool> tryEndpoint(VpsServer endpoint, size_t number, size_t count,
                                  std::optional<ResidentialIp> credentials, quint64 flow);

    // The live status of a tunnel left running by an earlier run: "started",
    // "stopped" or another status text; OpenVPN's helper when the stored
    // protocol is "openvpn", sing-box otherwise (restore.cpp).
    virtual QCoro::Task<QString> _liveTunnelStatus(std::optional<QString> storedProtocol);
    // The sing-box side of start-up (singbox_start_up.cpp).
    virtual void _startSingbox();
    virtual QCoro::Task<QString> _singboxStatus();
    virtual void _registerSingboxStatusCallback();

    QCoro::Task<> _restoreSelectedServerFromId();
    QCoro::Task<> _restoreSelectedSubServerFromId();
    QCoro::Task<> _persistSelectedServerId();
    QCoro::Task<> _persistSelectedSubServerId();
    // The panel answered 401 for the stored account (account_rejected.cpp).
    QCoro::Task<> _onAccountRejected();

    int _selectedServer = 0;
    int _selectedSubServer = 0;
    DuvuzEroStates _vpnState = DuvuzEroStates::disconnected;
    bool _blockStartedEvents = false;

private:
    AccountState *m_account = nullptr;
    std::unique_ptr<Timer> m_initialSyncTimer;
    bool m_disposed = false;

    QString vpnStateName() const { return name(vpnState()); }
    QString protocolName() const { return name(protocol); }
    bool darkModeOn() const { return darkMode; }
    bool fullMaskSelected() const { return isFullMaskSelected; }
    bool validServerPosition(int position) const
    {
        return position >= 0 && position < static_cast<int>(servers.size());
    }
    // The OpenVPN connect's one attempt and its retry (openvpn_flow.cpp).
    enum class OpenVpnAttemptEnd { connected, userDisconnected, stoppedPolling, failed };
    QCoro::Task<OpenVpnAttemptEnd> _attemptOpenVpn(VpsServer endpoint);
    QCoro::Task<OpenVpnAttemptEnd> _retryOpenVpn(VpsServer endpoint);
    QCoro::Task<OpenVpnAttemptEnd> _cleanUpFailedOpenVpnRetry();
    QCoro::Task<> _declareOpenVpnConnected();
    void _scheduleOpenVpnFallbackToConnected();
    QCoro::Task<> _confirmOpenVpnFallback();
    void _cancelOpenVpnFallback();
    // A disconnect has started since the running connect began.
    bool _disconnectStarted() const { return _blockStartedEvents || isDisconnecting; }
    bool _openVpnStatusAttached = false;
    CatalogueOrder _nameOrder;
    // The family of the catalogue `servers` holds, when it holds one.
    std::optional<QString> m_catalogueFamily;
    bool m_renewingAccount = false;
    QPointer<KillSwitchLink> m_killSwitchLink;
    QMetaObject::Connection m_killSwitchWatch;
    // The link through the sing-box back-end's client of the tunnel service.
    std::unique_ptr<KillSwitchLink> m_serviceKillSwitchLink;
    void enterBlocked();
    void leaveBlocked();
    // Counts the sing-box connects and disconnects started: a flow that is
    // no longer the latest leaves the connection state alone.
    quint64 m_singboxFlow = 0;
    bool _singboxFlowSuperseded(quint64 flow) const;
    // Every wait of a flow goes through it (core/lifetime.h): a flow whose
    // wait ends after the controller is gone stops there. Declared last, so
    // it is marked gone before any other member is destroyed.
    Lifetime m_lifetime;

    // Refuses with a red bar over `view` while it is on screen.
    static void refuse(const ViewRef &view, const QString &title, const QString &text);
};

} // namespace duvuzero
