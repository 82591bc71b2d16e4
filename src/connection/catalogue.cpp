// VpnProvider: the server catalogue, its cache, the shown list and the
// selection, kept per protocol by record id.
#include "connection/vpn_provider.h"

#include "core/async.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "panel/api_services.h"

#include <algorithm>
#include <stdexcept>

namespace duvuzero {

namespace {

// 300 seconds, measured on the steady clock, so a change of the system time neither expires nor
// prolongs the cache.
constexpr std::chrono::microseconds cacheLifetime{300'000'000};
constexpr Millis settleAfterDisconnect{300};
constexpr Millis settleBeforeConnect{500};

const QString selectedProtocolKey = QStringLiteral("selectedProtocol");
const QString autoSelectProtocolKey = QStringLiteral("autoSelectProtocol");
const QString selectedServerKey = QStringLiteral("selectedServer");
const QString selectedSubServerKey = QStringLiteral("selectedSubServer");
const QString fullMaskKey = QStringLiteral("isFullMaskSelected");

// Linear search; with duplicate ids the first position wins. None means the id is not in this
// list, which callers must handle because ids outlive a catalogue.
template<typename List>
std::optional<int> positionOfId(const List &list, qint64 id)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == id)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

} // namespace

// One key per protocol, so a choice made under one protocol does not overwrite the choice
// remembered for another.
QString VpnProvider::_selectedServerIdKey(Protocols protocol)
{
    return QStringLiteral("selectedServerId_") + name(protocol);
}

QString VpnProvider::_selectedSubServerIdKey(Protocols protocol)
{
    return QStringLiteral("selectedSubServerId_") + name(protocol);
}

// The panel is asked per family, while serverCache is keyed per protocol: vless and vmess request
// the same catalogue but fill separate cache entries.
QString VpnProvider::protocolFamily(Protocols protocol)
{
    return protocol == Protocols::openvpn || protocol == Protocols::wireguard ? QStringLiteral("wg_openvpn")
                                                                              : QStringLiteral("vless_vmess");
}

// Fills `servers` for the current protocol from the cache or the panel, restores the remembered
// selection and rebuilds the shown list. A failed request is logged and absorbed here, so callers
// learn of it only through the state left behind.
QCoro::Task<> VpnProvider::getServersPlease(bool forceRefresh)
{
    const SteadyTime now = Clock::instance().steadyNow();
    const bool fresh = lastServersFetchAt && now - *lastServersFetchAt < cacheLifetime;
    const auto cached = serverCache.find(protocol);
    // A recent fetch time alone is not enough: it is shared by all protocols, so this protocol
    // must also have its own entry.
    if (!forceRefresh && fresh && cached != serverCache.end()) {
        debugLog(QStringLiteral("Using cached servers for %1 (%2 servers)").arg(name(protocol)).arg(cached->second.size()));
        servers = cached->second;
        m_catalogueFamily = protocolFamily(protocol);
        co_await m_lifetime.guard(_restoreSelectedServerFromId());
        co_await m_lifetime.guard(_restoreSelectedSubServerFromId());
        filterSrvList();
        notifyListeners();
        co_return;
    }
    // The panel answers a catalogue request without an account with 401:
    // the first start asks once the guest account exists.
    if (!hasStoredAccount()) {
        debugLog(QStringLiteral("Servers not requested yet: no account on this installation"));
        co_return;
    }

    isLoadingServers = true;
    notifyListeners();
    // Copied before the first suspension, so the answer is filed under the protocol that was asked
    // for even if `protocol` changes while the request runs.
    const Protocols requested = protocol;
    const QString family = protocolFamily(requested);
    // Carried out of the try block because a coroutine cannot co_await inside a catch handler; the
    // renewal starts after the busy flag is cleared.
    bool accountRejected = false;
    try {
        debugLog(QStringLiteral("Fetching servers from API for protocol: %1").arg(family));
        ServerFetch fetched = co_await m_lifetime.guard(ApiServices::fetchServerCatalogue(family));
        if (!fetched.answered()) {
            accountRejected = fetched.outcome == ServerFetch::Outcome::unauthenticated;
            // Turns an unanswered request into an exception, so it shares the handler below with
            // anything thrown on the way.
            throw std::runtime_error(fetched.error.toStdString());
        }
        servers = std::move(fetched.servers);
        m_catalogueFamily = family;
        // The server comes first: the city lookup reads the subServers of whatever _selectedServer
        // points at.
        co_await m_lifetime.guard(_restoreSelectedServerFromId());
        co_await m_lifetime.guard(_restoreSelectedSubServerFromId());
        // An empty answer is shown but neither cached nor counted as a fetch, so it cannot replace
        // an earlier good entry.
        if (!servers.empty()) {
            serverCache[requested] = servers;
            lastServersFetchAt = Clock::instance().steadyNow();
        }
        debugLog(QStringLiteral("Servers fetched and cached: %1 total.").arg(servers.size()));
        filterSrvList();
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Error: %1").arg(QString::fromUtf8(error.what())));
        // The shown list stays as it was. It reads its records from `servers`,
        // so those stay too, unless they are another family's catalogue.
        if (m_catalogueFamily != family) {
            // Example: after a switch from vless to wireguard a failed request empties the list,
            // since vless_vmess records must not be offered there. A failed refresh within vless
            // keeps it.
            servers.clear();
            filteredServers.clear();
            m_catalogueFamily.reset();
        }
    }
    isLoadingServers = false;
    notifyListeners();
    if (accountRejected)
        co_await m_lifetime.guard(_onAccountRejected());
}

// Rebuilds filteredServers as a list of positions into `servers`: name order first, then the
// search filter, then the selected location moved to the front. It must run again after each
// change to `servers`, the query or the selection.
void VpnProvider::filterSrvList()
{
    const bool searching = !searchQuery.trimmed().isEmpty();
    // Holds positions rather than records, so sorting leaves `servers` itself in its original
    // order and stored positions stay meaningful.
    const std::vector<int> &ordered = _nameOrder.byName(servers);
    std::vector<int> positions;
    positions.reserve(ordered.size());
    for (const int position : ordered) {
        if (!searching || servers[static_cast<size_t>(position)].name.contains(searchQuery, Qt::CaseInsensitive))
            positions.push_back(position);
    }

    // The selected location goes first by its id: the first shown entry
    // with that id, which need not be the selected position itself.
    if (!servers.empty()) {
        const qint64 selectedId = servers[static_cast<size_t>(selectedServer())].id;
        const auto found = std::find_if(positions.begin(), positions.end(), [&](int position) {
            return servers[static_cast<size_t>(position)].id == selectedId;
        });
        // Rotating keeps the order of the others: positions 4, 1, 7, 2 with 7 selected become 7,
        // 4, 1, 2. A selected location that the search filtered out is not added back.
        if (found != positions.end() && found != positions.begin())
            std::rotate(positions.begin(), found, found + 1);
    }
    filteredServers = ShownServers(servers, std::move(positions));
    notifyListeners();
}

// Translates the remembered id into a position in the current catalogue, since the same server may
// sit elsewhere after a fetch. With no catalogue, no stored id or no match, _selectedServer is
// left as it is.
QCoro::Task<> VpnProvider::_restoreSelectedServerFromId()
{
    if (servers.empty())
        co_return;
    const std::optional<qint64> id = Preferences::instance().getInt(_selectedServerIdKey(protocol));
    if (!id)
        co_return;
    if (const auto position = positionOfId(servers, *id))
        _selectedServer = *position;
}

// Depends on _selectedServer being settled already. A server without cities, or a city id this
// server does not have, leaves _selectedSubServer unchanged.
QCoro::Task<> VpnProvider::_restoreSelectedSubServerFromId()
{
    if (!validServerPosition(_selectedServer))
        co_return;
    const auto &cities = servers[static_cast<size_t>(_selectedServer)].subServers;
    if (!cities || cities->empty())
        co_return;
    const std::optional<qint64> id = Preferences::instance().getInt(_selectedSubServerIdKey(protocol));
    if (!id)
        co_return;
    if (const auto position = positionOfId(*cities, *id))
        _selectedSubServer = *position;
}

// Stores the id, not the position, because only the id still names the same server after the
// catalogue is reordered. An invalid position writes nothing and keeps the earlier id.
QCoro::Task<> VpnProvider::_persistSelectedServerId()
{
    if (!validServerPosition(_selectedServer))
        co_return;
    Preferences::instance().setInt(_selectedServerIdKey(protocol), servers[static_cast<size_t>(_selectedServer)].id);
}

// Checks both positions before indexing; the city id is meaningful only within the server whose id
// is stored beside it.
QCoro::Task<> VpnProvider::_persistSelectedSubServerId()
{
    if (!validServerPosition(_selectedServer))
        co_return;
    const auto &cities = servers[static_cast<size_t>(_selectedServer)].subServers;
    if (!cities || _selectedSubServer < 0 || _selectedSubServer >= static_cast<int>(cities->size()))
        co_return;
    Preferences::instance().setInt(_selectedSubServerIdKey(protocol),
                                   (*cities)[static_cast<size_t>(_selectedSubServer)].id);
}

// Picks the server by remembered id, then by the plain stored position, then 0. Without an id
// match, a stored position of 3 is used in a catalogue of 10 servers but becomes 0 in one of 2.
QCoro::Task<> VpnProvider::loadSelectedServerIndex()
{
    Preferences &preferences = Preferences::instance();
    isFullMaskSelected = preferences.getBool(fullMaskKey).value_or(false);
    const qint64 fallback = preferences.getInt(selectedServerKey).value_or(0);
    const std::optional<qint64> id = preferences.getInt(_selectedServerIdKey(protocol));
    const std::optional<int> byId = id && !servers.empty() ? positionOfId(servers, *id) : std::nullopt;
    if (byId)
        _selectedServer = *byId;
    else if (!servers.empty() && fallback >= 0 && fallback < static_cast<qint64>(servers.size()))
        _selectedServer = static_cast<int>(fallback);
    else
        _selectedServer = 0;
    co_await m_lifetime.guard(_restoreSelectedSubServerFromId());
    notifyListeners();
}

// Switches to a city: takes a running tunnel down, records the choice, then starts toggleVpn.
// Positions refer to `servers`, not to the filtered list. A server without cities cannot be chosen
// this way.
QCoro::Task<> VpnProvider::changeCountry(int serverIndex, int subServerIndex, ViewRef view)
{
    if (!validServerPosition(serverIndex))
        co_return;
    const auto &cities = servers[static_cast<size_t>(serverIndex)].subServers;
    if (!cities || subServerIndex < 0 || subServerIndex >= static_cast<int>(cities->size()))
        co_return;
    debugLog(QStringLiteral("Changing server to index: %1, sub-index: %2").arg(serverIndex).arg(subServerIndex));

    // Covers an attempt still in progress too, so that it is ended before the selection changes
    // under it.
    const bool wasUp = _vpnState == DuvuzEroStates::connected || _vpnState == DuvuzEroStates::connecting;
    if (wasUp) {
        debugLog(QStringLiteral("Disconnecting from current server before switching..."));
        if (protocol == Protocols::openvpn)
            co_await m_lifetime.guard(disconnectOpenVpn());
        else
            co_await m_lifetime.guard(disconnectSingbox());
        co_await m_lifetime.guard(Clock::instance().sleep(settleAfterDisconnect));
        debugLog(QStringLiteral("Disconnected from previous server"));
    }

    // The disconnect may have replaced the catalogue; the positions are checked again.
    if (!validServerPosition(serverIndex))
        co_return;
    // The members must be set before the two persist calls, which read them to find the ids. The
    // plain positions are stored as well, as the fallback for loadSelectedServerIndex.
    _selectedServer = serverIndex;
    _selectedSubServer = subServerIndex;
    Preferences::instance().setInt(selectedServerKey, serverIndex);
    Preferences::instance().setInt(selectedSubServerKey, subServerIndex);
    co_await m_lifetime.guard(_persistSelectedServerId());
    co_await m_lifetime.guard(_persistSelectedSubServerId());
    filterSrvList();
    notifyListeners();

    co_await m_lifetime.guard(Clock::instance().sleep(settleBeforeConnect));
    // By now the choice is stored and shown; leaving the screen during the pause cancels only the
    // connection.
    if (!view.isOnScreen())
        co_return;
    if (wasUp)
        debugLog(QStringLiteral("Connecting to new server at index: %1").arg(serverIndex));
    // Reached whether or not a tunnel was up before, so choosing a location while disconnected
    // also connects. The toggle is detached, so this coroutine finishes without waiting for it.
    detach(toggleVpn(view), QStringLiteral("toggleVpn"));
}

// False means the change was refused. True means the protocol is set, even if its catalogue could
// not be fetched, because getServersPlease absorbs that failure.
QCoro::Task<bool> VpnProvider::setProtocol(Protocols requested, ViewRef view)
{
    if (requested == protocol)
        co_return true;
    // Any state other than disconnected blocks the change, connecting included: changeCountry, for
    // one, picks the disconnect routine by `protocol`, which must still match the running tunnel.
    if (vpnState() != DuvuzEroStates::disconnected) {
        debugLog(QStringLiteral("Protocol change blocked: VPN must be disconnected."));
        if (view.isOnScreen()) {
            customSnackbar().showCustomSnackBar(view, barIcons::warning, QStringLiteral("Disconnect First"),
                                                QStringLiteral("Please disconnect VPN before changing protocol"),
                                                barColors::orange);
        }
        // Nothing changed, but the notification lets a screen that already moved its choice read
        // the old protocol again.
        notifyListeners();
        co_return false;
    }
    // Set before the catalogue call, which takes the protocol from this member.
    protocol = requested;
    notifyListeners();
    debugLog(QStringLiteral("Protocol set to: %1").arg(name(protocol)));
    Preferences::instance().setString(selectedProtocolKey, name(protocol));
    co_await m_lifetime.guard(getServersPlease());
    notifyListeners();
    co_return true;
}

QCoro::Task<> VpnProvider::lProtocolFromStorage()
{
    Preferences &preferences = Preferences::instance();
    const std::optional<QString> stored = preferences.getString(selectedProtocolKey);
    const bool autoSelect = preferences.getBool(autoSelectProtocolKey).value_or(false);
    debugLog(QStringLiteral("Auto select protocol: %1").arg(autoSelect ? "true" : "false"));
    debugLog(QStringLiteral("Saved protocol from storage: %1").arg(stored.value_or(QStringLiteral("null"))));

    // The default that remains when nothing is stored or the stored text matches none of the four
    // names.
    protocol = Protocols::vless;
    if (stored) {
        QString text = *stored;
        const qsizetype prefix = text.indexOf(QLatin1String("Protocol."));
        // Drops the nine characters of the enum-style prefix, so "Protocol.vmess" is compared as
        // "vmess".
        if (prefix >= 0)
            text.remove(prefix, 9);
        for (Protocols candidate : {Protocols::wireguard, Protocols::vless, Protocols::vmess, Protocols::openvpn}) {
            if (text == name(candidate)) {
                protocol = candidate;
                break;
            }
        }
    }
    autoSelectProtocol = autoSelect;
    // Automatic selection overrides the stored protocol for this run only; the stored value is not
    // rewritten and counts again once the option is off.
    if (autoSelectProtocol)
        protocol = Protocols::vless;
    debugLog(QStringLiteral("Restored protocol: Protocols.%1").arg(name(protocol)));
    notifyListeners();
    co_return;
}

// filterSrvList notifies the listeners itself, so no further call is needed.
void VpnProvider::setSearchQuery(const QString &text)
{
    searchQuery = text;
    filterSrvList();
}

// Plain entry point for callers that cannot await: it starts the coroutine and returns at once, so
// the selection may change only later.
void VpnProvider::chooseLocation(int serverIndex, int subServerIndex, QObject *view)
{
    detach(changeCountry(serverIndex, subServerIndex, ViewRef(view)), QStringLiteral("changeCountry"));
}

// An unknown name is ignored without a message. The result of setProtocol is dropped; a refusal
// reaches the user through its message bar.
void VpnProvider::chooseProtocol(const QString &protocolName, QObject *view)
{
    if (const auto requested = protocolFromName(protocolName))
        detach(setProtocol(*requested, ViewRef(view)), QStringLiteral("setProtocol"));
}

void VpnProvider::setFullMaskSelected(bool selected)
{
    isFullMaskSelected = selected;
    Preferences::instance().setBool(fullMaskKey, selected);
    notifyListeners();
}

} // namespace duvuzero
