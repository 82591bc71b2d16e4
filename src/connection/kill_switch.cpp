// VpnProvider: the kill switch. The tunnel service holds the firewall; the
// controller keeps the user's two switches, sends them to the service (at
// start-up and on each change) and shows a blocking the service holds after
// its tunnel dropped: disconnected, a bar, and the Home status line, until a
// new connection replaces the rules or the switch is turned off.
#include "connection/vpn_provider.h"

#include "core/async.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "core/screen_stack.h"

namespace duvuzero {

namespace keys {
const QString killSwitch = QStringLiteral("killSwitch");
const QString allowLocalNetwork = QStringLiteral("allowLocalNetwork");
} // namespace keys

namespace {

const QString blockedMessage = QStringLiteral("Internet blocked: the VPN dropped. Reconnect or turn off the Kill Switch.");
// Longer than a passing bar: the user has to act on it.
constexpr Millis blockedBarShownFor{8000};

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Why the service did not take a change, in the user's words.
QString refusalText(const TunnelServiceError &error, bool wasOn, bool enabled)
{
    if (error.permissionDenied())
        return QStringLiteral("This computer did not allow the change. Please allow VPN permissions.");
    if (error.firewallFailed()) {
        if (enabled && !wasOn)
            return QStringLiteral("The firewall could not be set up, so the Kill Switch stays off.");
        if (!enabled)
            return QStringLiteral("The firewall rules could not be removed.");
        return QStringLiteral("The firewall could not take the change.");
    }
    return QStringLiteral("The tunnel service did not answer. Please try again.");
}

} // namespace

void VpnProvider::useKillSwitchLink(KillSwitchLink *link)
{
    QObject::disconnect(m_killSwitchWatch);
    m_killSwitchLink = link;
    if (link)
        m_killSwitchWatch = QObject::connect(link, &KillSwitchLink::tunnelStateChanged, this,
                                             [this](const QString &state) { onTunnelState(state); });
    notifyListeners();
}

QCoro::Task<> VpnProvider::syncKillSwitch()
{
    Preferences &store = Preferences::instance();
    killSwitch = store.getBool(keys::killSwitch).value_or(false);
    allowLocalNetwork = store.getBool(keys::allowLocalNetwork).value_or(true);
    if (!m_killSwitchLink) {
        if (TunnelServiceClient *client = singbox->service.tunnelService()) {
            m_serviceKillSwitchLink = std::make_unique<ServiceKillSwitchLink>(*client);
            useKillSwitchLink(m_serviceKillSwitchLink.get());
        }
    }
    notifyListeners();
    QPointer<KillSwitchLink> link = m_killSwitchLink;
    if (!link) {
        if (killSwitch)
            debugLog(QStringLiteral("Kill Switch: stored on, but there is no tunnel service to hold it"));
        co_return;
    }
    // The service's setting follows the user's, also when it is off.
    try {
        co_await m_lifetime.guard(link->setKillSwitch(killSwitch, allowLocalNetwork));
        debugLog(QStringLiteral("Kill Switch sent to the tunnel service: %1 (local network: %2)")
                     .arg(flag(killSwitch), flag(allowLocalNetwork)));
    } catch (const TunnelServiceError &error) {
        debugLog(QStringLiteral("Kill Switch: the tunnel service refused the stored setting: %1")
                     .arg(QString::fromUtf8(error.what())));
        if (killSwitch) {
            // Not in force, so not shown on; the stored choice is tried again at the next start.
            killSwitch = false;
            customSnackbar().showCustomSnackBar(ViewRef(&appNavigatorKey()), barIcons::warning,
                                                QStringLiteral("Kill Switch Off"),
                                                refusalText(error, false, true), barColors::orange);
            notifyListeners();
        }
    }
    if (!link)
        co_return;
    try {
        const QString state = co_await m_lifetime.guard(link->tunnelState());
        debugLog(QStringLiteral("Kill Switch: the tunnel service's state at start-up is %1").arg(state));
        onTunnelState(state);
    } catch (const TunnelServiceError &error) {
        debugLog(QStringLiteral("Kill Switch: no state from the tunnel service: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<> VpnProvider::setKillSwitch(bool enabled, bool allowLocal, ViewRef view)
{
    QPointer<KillSwitchLink> link = m_killSwitchLink;
    if (!link) {
        debugLog(QStringLiteral("Kill Switch unavailable: no tunnel service"));
        if (enabled && view.isOnScreen())
            customSnackbar().showCustomSnackBar(view, barIcons::warning, QStringLiteral("Kill Switch Unavailable"),
                                                QStringLiteral("The Kill Switch needs the tunnel service, which is "
                                                               "not installed or not running."),
                                                barColors::orange);
        co_return;
    }
    if (settingKillSwitch) {
        debugLog(QStringLiteral("Kill Switch change ignored: another one is on its way"));
        co_return;
    }
    const bool wasOn = killSwitch;
    const bool wasLocal = allowLocalNetwork;
    // Shown at once; taken back when the service refuses.
    killSwitch = enabled;
    allowLocalNetwork = allowLocal;
    settingKillSwitch = true;
    notifyListeners();
    QString refusal;
    try {
        co_await m_lifetime.guard(link->setKillSwitch(enabled, allowLocal));
    } catch (const TunnelServiceError &error) {
        debugLog(QStringLiteral("Kill Switch refused by the tunnel service: %1").arg(QString::fromUtf8(error.what())));
        refusal = refusalText(error, wasOn, enabled);
    }
    settingKillSwitch = false;
    if (!refusal.isEmpty()) {
        killSwitch = wasOn;
        allowLocalNetwork = wasLocal;
        notifyListeners();
        if (view.isOnScreen())
            customSnackbar().showCustomSnackBar(view, barIcons::error, QStringLiteral("Kill Switch Not Changed"),
                                                refusal, barColors::red);
        co_return;
    }
    Preferences &store = Preferences::instance();
    store.setBool(keys::killSwitch, enabled);
    store.setBool(keys::allowLocalNetwork, allowLocal);
    if (enabled != wasOn)
        debugLog(QStringLiteral("Kill Switch toggled: %1").arg(flag(enabled)));
    if (allowLocal != wasLocal)
        debugLog(QStringLiteral("Allow local network toggled: %1").arg(flag(allowLocal)));
    // Turned off, the service removed its table and any blocking with it.
    if (!enabled)
        leaveBlocked();
    notifyListeners();
}

void VpnProvider::toggleKillSwitch(QObject *view)
{
    detach(setKillSwitch(!killSwitchOn(), allowLocalNetwork, ViewRef(view)), QStringLiteral("setKillSwitch"));
}

void VpnProvider::toggleAllowLocalNetwork(QObject *view)
{
    if (!killSwitchOn())
        return;
    detach(setKillSwitch(true, !allowLocalNetwork, ViewRef(view)), QStringLiteral("setKillSwitch"));
}

void VpnProvider::onTunnelState(const QString &state)
{
    if (state == QLatin1String("blocked"))
        enterBlocked();
    else if (state == QLatin1String("down") || state == QLatin1String("connecting")
             || state == QLatin1String("connected"))
        leaveBlocked();
}

void VpnProvider::enterBlocked()
{
    const bool already = internetBlocked;
    internetBlocked = true;
    // A connect under way (one endpoint's program ended, the next may
    // follow) speaks for itself: it ends connected, which ends the
    // blocking, or failed with its own bar, after which Home shows it.
    if (isConnecting) {
        if (!already)
            debugLog(QStringLiteral("Kill Switch: a tunnel ended while connecting; the internet stays blocked"));
        notifyListeners();
        return;
    }
    // The tunnel is gone: nothing runs to connect or disconnect.
    _vpnState = DuvuzEroStates::disconnected;
    isConnecting = false;
    isDisconnecting = false;
    if (!already) {
        debugLog(QStringLiteral("Kill Switch: the VPN dropped; the internet stays blocked until a reconnect or "
                                "the switch is turned off"));
        // Over the frame: it stays while the screens change under it.
        customSnackbar().showCustomSnackBar(ViewRef(&appNavigatorKey()), barIcons::warning, blockedMessage, QString(),
                                            barColors::red, blockedBarShownFor);
    }
    notifyListeners();
}

void VpnProvider::leaveBlocked()
{
    if (!internetBlocked)
        return;
    internetBlocked = false;
    debugLog(QStringLiteral("Kill Switch: the internet is no longer blocked"));
    MessageBar &bar = customSnackbar();
    if (bar.shown() && bar.title() == blockedMessage)
        bar.hide();
    notifyListeners();
}

} // namespace duvuzero
