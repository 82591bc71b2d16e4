#pragma once
// The rows of the Servers tab: one per city of each shown location (only the
// cities with residential-IP details under "Full Mask"), one for a location
// without cities. A list model, so the list view builds delegates only for
// the rows it shows; the rows are positions, the texts are read from the
// catalogue when a delegate asks.
#include "connection/vpn_provider.h"

#include <QAbstractListModel>
#include <QSet>
#include <QUrl>

#include <vector>

namespace duvuzero {

struct ServerRow {
    // Position of the row's location in the shown list's catalogue.
    int position = -1;
    // The city's index; -1 for a location without cities.
    int subServerIndex = -1;
    bool operator==(const ServerRow &) const = default;
};

// The rows for a shown list, in its order.
std::vector<ServerRow> serverRows(const ShownServers &shown, bool fullMask);

class ServerRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, ImageRole, SelectedRole, SubServerIndexRole };

    explicit ServerRowsModel(const VpnProvider &vpn, QObject *parent = nullptr);

    // Replaces the rows; rows equal to the shown ones are only re-read.
    void setRows(std::vector<ServerRow> rows, bool fullMask);
    const std::vector<ServerRow> &rows() const { return m_rows; }
    int count() const { return static_cast<int>(m_rows.size()); }

    // The position in the catalogue of the first location with the row's id
    // (-1 when the row does not exist).
    int catalogueIndex(int row) const;
    // The subtitle: the city's name before " - ", "Main Server" without cities.
    QString subtitle(const ServerRow &row) const;
    // What the row shows under its title: the subtitle; under "Full Mask"
    // only for rows whose title another row shares.
    QString shownSubtitle(const ServerRow &row) const;
    bool isSelected(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QSet<QString> sharedTitles(const std::vector<ServerRow> &rows) const;

    const VpnProvider &m_vpn;
    std::vector<ServerRow> m_rows;
    bool m_fullMask = false;
    QSet<QString> m_sharedTitles;
};

} // namespace duvuzero
