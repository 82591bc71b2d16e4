/*
 * Flattens the shown locations into rows of positions and serves them to a list view. serverRows()
 * builds the rows, setRows() installs them, and data() looks up the texts in the controller's
 * catalogue on each request. Rows therefore hold no names and can outlive a catalogue change,
 * which is why positions are checked against the current list before use. Selection is also
 * computed on request, so a change to it shows only once the view reads the rows again.
 */
#include "views/servers/server_rows.h"

#include "views/home/home_view.h"

namespace duvuzero {

std::vector<ServerRow> serverRows(const ShownServers &shown, bool fullMask)
{
    std::vector<ServerRow> rows;
    rows.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        const Server &server = shown[i];
        const int position = shown.position(i);
        if (!server.subServers || server.subServers->empty()) {
            // Without cities there are no residential details to match, so "Full Mask" drops the
            // location.
            if (!fullMask)
                rows.push_back({position, -1});
            continue;
        }
        const auto &cities = *server.subServers;
        // The index stays that of the full city list even when cities are skipped. If only the
        // second of three cities at position 4 is residential, "Full Mask" gives the single row
        // {4, 1}.
        for (size_t city = 0; city < cities.size(); ++city) {
            if (!fullMask || cities[city].residentialIp)
                rows.push_back({position, static_cast<int>(city)});
        }
    }
    return rows;
}

ServerRowsModel::ServerRowsModel(const VpnProvider &vpn, QObject *parent) : QAbstractListModel(parent), m_vpn(vpn) {}

void ServerRowsModel::setRows(std::vector<ServerRow> rows, bool fullMask)
{
    // Computed before the comparison, because names in the catalogue may have changed while the
    // positions stayed equal, and before the rows are moved away.
    m_sharedTitles = sharedTitles(rows);
    if (rows == m_rows && fullMask == m_fullMask) {
        // An empty list has no valid first or last index to report.
        if (!m_rows.empty())
            emit dataChanged(index(0), index(count() - 1));
        return;
    }
    // The sizes must be compared before the move. The signal waits until after the reset, so
    // listeners read the new count.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    m_fullMask = fullMask;
    endResetModel();
    if (countChanges)
        emit countChanged();
}

QSet<QString> ServerRowsModel::sharedTitles(const std::vector<ServerRow> &rows) const
{
    // Titles are compared trimmed: "Japan", "Japan " and "Peru" give only "Japan". Two cities of
    // one location also share a title, since the title is the location's name.
    QSet<QString> seen, shared;
    const auto &servers = m_vpn.servers;
    for (const ServerRow &row : rows) {
        if (row.position < 0 || row.position >= static_cast<int>(servers.size()))
            continue;
        const QString title = servers[static_cast<size_t>(row.position)].name.trimmed();
        if (seen.contains(title))
            shared.insert(title);
        else
            seen.insert(title);
    }
    return shared;
}

// The row's position must lie within the catalogue; data() checks this before calling.
QString ServerRowsModel::shownSubtitle(const ServerRow &row) const
{
    if (!m_fullMask)
        return subtitle(row);
    // Without subtitles two rows of one name would read the same: those
    // rows name their city.
    const QString title = m_vpn.servers[static_cast<size_t>(row.position)].name.trimmed();
    return m_sharedTitles.contains(title) ? subtitle(row) : QString();
}

int ServerRowsModel::catalogueIndex(int row) const
{
    if (row < 0 || row >= count())
        return -1;
    const int position = m_rows[static_cast<size_t>(row)].position;
    const auto &servers = m_vpn.servers;
    if (position < 0 || position >= static_cast<int>(servers.size()))
        return -1;
    const qint64 id = servers[static_cast<size_t>(position)].id;
    // A location may be listed more than once. With ids 7, 9, 7, a row at position 2 answers 0.
    // The loop includes the position itself, so it finds a match at the latest there.
    for (int i = 0; i <= position; ++i) {
        if (servers[static_cast<size_t>(i)].id == id)
            return i;
    }
    return -1;
}

QString ServerRowsModel::subtitle(const ServerRow &row) const
{
    const Server &server = m_vpn.servers[static_cast<size_t>(row.position)];
    if (!server.subServers || server.subServers->empty())
        return QStringLiteral("Main Server");
    // A row made without a city falls back to the first one if its location has cities by now.
    const size_t city = row.subServerIndex >= 0 ? static_cast<size_t>(row.subServerIndex) : 0;
    return HomeView::cityName((*server.subServers)[city].name);
}

bool ServerRowsModel::isSelected(int row) const
{
    const int position = catalogueIndex(row);
    if (position < 0 || position != m_vpn.selectedServer())
        return false;
    const int city = m_rows[static_cast<size_t>(row)].subServerIndex;
    // A row without a city index counts as selected only while the controller's city index is 0.
    return city >= 0 ? city == m_vpn.selectedSubServer() : m_vpn.selectedSubServer() == 0;
}

int ServerRowsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant ServerRowsModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= count())
        return {};
    const ServerRow &entry = m_rows[static_cast<size_t>(row)];
    // The catalogue may have shrunk since the rows were set; such a row yields empty data until
    // setRows() replaces it.
    if (entry.position < 0 || entry.position >= static_cast<int>(m_vpn.servers.size()))
        return {};
    const Server &server = m_vpn.servers[static_cast<size_t>(entry.position)];
    switch (role) {
    case TitleRole:
        return server.name;
    case SubtitleRole:
        return shownSubtitle(entry);
    case ImageRole:
        return HomeView::safeImageUrl(server.image);
    case SelectedRole:
        return isSelected(row);
    case SubServerIndexRole:
        return entry.subServerIndex;
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerRowsModel::roleNames() const
{
    return {{TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {ImageRole, "image"},
            {SelectedRole, "selected"},
            {SubServerIndexRole, "subServerIndex"}};
}

} // namespace duvuzero
