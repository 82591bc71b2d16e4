/*
 * Translates the controller's state into texts, flags and a picture address for the screen, and
 * turns taps into controller calls or tab changes. Nothing is cached: each reading is computed on
 * request, and the controller's changed() is passed on so that bindings ask again. The location
 * readings all go through selectedLocation(), which yields null when there is no valid selection,
 * and each has its own fallback for that.
 */
#include "views/home/home_view.h"

#include "core/async.h"
#include "platform/web_address.h"

namespace duvuzero {

namespace {
constexpr int serversTab = 1;
const QString mainServer = QStringLiteral("Main Server");
} // namespace

HomeView::HomeView(VpnProvider &vpn, NavProvider &nav, QObject *parent)
    : QObject(parent), m_vpn(vpn), m_nav(nav)
{
    connect(&vpn, &VpnProvider::changed, this, &HomeView::changed);
}

bool HomeView::connected() const
{
    return m_vpn.vpnState() == DuvuzEroStates::connected;
}

bool HomeView::busy() const
{
    const DuvuzEroStates state = m_vpn.vpnState();
    return state == DuvuzEroStates::connecting || state == DuvuzEroStates::disconnecting || m_vpn.isConnecting;
}

QString HomeView::statusText() const
{
    // The order decides overlaps: an established tunnel wins even if isConnecting is still raised,
    // and the blocked text comes last because blocked() excludes the other two.
    if (connected())
        return QStringLiteral("Secure Connection Active");
    if (busy())
        return QStringLiteral("Connecting...");
    if (blocked())
        return QStringLiteral("Internet blocked");
    return {};
}

bool HomeView::blocked() const
{
    return m_vpn.blocked() && !connected() && !busy();
}

QStringList HomeView::chipLabels()
{
    return {QStringLiteral("Gaming"), QStringLiteral("Web"), QStringLiteral("Stealth"), QStringLiteral("Streaming")};
}

Protocols HomeView::protocolForChip(const QString &label)
{
    if (label == QLatin1String("Web"))
        return Protocols::openvpn;
    if (label == QLatin1String("Stealth"))
        return Protocols::vless;
    if (label == QLatin1String("Streaming"))
        return Protocols::vmess;
    // "Gaming" ends here, and so does any label that is not in the list.
    return Protocols::wireguard;
}

QString HomeView::chipForProtocol(Protocols protocol)
{
    // Inverts protocolForChip() by trying each label, so the pairing is written down once. A
    // protocol without a chip gives an empty string, and no chip is marked.
    for (const QString &label : chipLabels()) {
        if (protocolForChip(label) == protocol)
            return label;
    }
    return {};
}

QString HomeView::selectedChip() const
{
    return chipForProtocol(m_vpn.protocol);
}

const Server *HomeView::selectedLocation() const
{
    if (m_vpn.servers.empty())
        return nullptr;
    // The index is checked against the current list, as it may not match. The returned pointer
    // leads into that vector, so use it at once and do not keep it.
    const int position = m_vpn.selectedServer();
    if (position < 0 || position >= static_cast<int>(m_vpn.servers.size()))
        return nullptr;
    return &m_vpn.servers[static_cast<size_t>(position)];
}

QString HomeView::locationName() const
{
    const Server *location = selectedLocation();
    return location ? location->name : QStringLiteral("Select Server");
}

QString HomeView::cityName(const QString &fullName)
{
    // "Berlin - 2" becomes "Berlin"; a name without the spaced hyphen is returned whole.
    const qsizetype separator = fullName.indexOf(QLatin1String(" - "));
    return separator < 0 ? fullName : fullName.left(separator);
}

QString HomeView::cityLabel() const
{
    const Server *location = selectedLocation();
    if (!location || !location->subServers || location->subServers->empty())
        return mainServer;
    const auto &cities = *location->subServers;
    return cityName(cities[static_cast<size_t>(m_vpn.selectedSubServer())].name);
}

QString HomeView::locationType() const
{
    const Server *location = selectedLocation();
    return location ? location->type.toUpper() : QString();
}

QString HomeView::locationDetail() const
{
    QStringList parts;
    // With no location selected, the city label is "Main Server" and the type is empty, so the
    // result is just "Main Server" without a bullet.
    for (const QString &part : {cityLabel(), locationType()}) {
        if (!part.trimmed().isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" • "));
}

QUrl HomeView::safeImageUrl(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Strict parsing makes a malformed address invalid instead of repairing it, and the web check
    // then turns it into an empty URL.
    const QUrl url(trimmed, QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

QUrl HomeView::locationImage() const
{
    const Server *location = selectedLocation();
    return location ? safeImageUrl(location->image) : QUrl();
}

void HomeView::tapConnect(QObject *view)
{
    // A tap during a running flow is dropped, so it cannot start a second toggle.
    if (m_vpn.isConnecting || m_vpn.isDisconnecting)
        return;
    detach(m_vpn.toggleVpn(ViewRef(view)), QStringLiteral("toggleVpn"));
}

void HomeView::tapChip(const QString &label, QObject *view)
{
    detach(m_vpn.setProtocol(protocolForChip(label), ViewRef(view)), QStringLiteral("setProtocol"));
}

void HomeView::tapLocationCard()
{
    // Unlike tapChangeServer(), the card also ignores taps while connected.
    if (connected() || busy())
        return;
    m_nav.setIndex(serversTab);
}

void HomeView::tapChangeServer()
{
    if (busy())
        return;
    m_nav.setIndex(serversTab);
}

} // namespace duvuzero
