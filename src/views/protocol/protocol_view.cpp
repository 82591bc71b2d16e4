/*
 * Supplies the protocol cards from one constant table and passes a tapped card's choice to the
 * controller. The protocol travels to QML as its name, and choose() parses that name back. Nothing
 * is stored here: the controller's changed() is relayed, so the marked card follows its protocol.
 */
#include "views/protocol/protocol_view.h"

#include "core/async.h"

namespace duvuzero {

namespace {

struct Card {
    const char *title;
    const char *text;
    Protocols protocol;
    const char *icon;
};

// The array order is the display order. Each protocol should appear once, because titleOf()
// returns the first match.
constexpr Card protocolCards[] = {
    {"Gaming", "Lowest latency for gaming and real-time communication.", Protocols::wireguard, "sports_esports"},
    {"Web", "Secure browsing with excellent firewall bypassing.", Protocols::openvpn, "language"},
    {"Streaming", "High speed for smooth HD streaming and media.", Protocols::vmess, "live_tv"},
    {"Stealth", "Obfuscated traffic to bypass network censorship.", Protocols::vless, "visibility_off"},
};

} // namespace

ProtocolView::ProtocolView(VpnProvider &vpn, QObject *parent) : QObject(parent), m_vpn(vpn)
{
    connect(&vpn, &VpnProvider::changed, this, &ProtocolView::changed);
}

QVariantList ProtocolView::cards()
{
    QVariantList list;
    for (const Card &card : protocolCards) {
        // The keys are the names QML reads from each card, so renaming one here means renaming it
        // there.
        list.append(QVariantMap{{QStringLiteral("title"), QString::fromUtf8(card.title)},
                                {QStringLiteral("text"), QString::fromUtf8(card.text)},
                                {QStringLiteral("protocol"), name(card.protocol)},
                                {QStringLiteral("icon"), QString::fromUtf8(card.icon)}});
    }
    return list;
}

QString ProtocolView::titleOf(Protocols protocol)
{
    for (const Card &card : protocolCards) {
        if (card.protocol == protocol)
            return QString::fromUtf8(card.title);
    }
    return {};
}

void ProtocolView::choose(const QString &protocolName)
{
    // An unknown name gives no value and is ignored, as is the protocol already in use, so tapping
    // the marked card starts nothing.
    const std::optional<Protocols> requested = protocolFromName(protocolName);
    // While a server list loads the page takes no choice (its layer takes the taps).
    if (!requested || *requested == m_vpn.protocol || m_vpn.isLoadingServers)
        return;
    detach(m_vpn.setProtocol(*requested), QStringLiteral("setProtocol"));
}

} // namespace duvuzero
