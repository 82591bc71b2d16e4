/*
 * Presents a vector of JSON entries as a flat list model whose values are computed on demand by
 * the describe function given at construction. QML reads through numeric roles, while value()
 * looks a role up by name; both end in the same function with a position in the role list.
 */
#include "views/esim/esim_list_model.h"

namespace duvuzero {

EsimListModel::EsimListModel(QByteArrayList roles, Describe describe, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_describe(std::move(describe))
{
}

void EsimListModel::setEntries(EsimEntries entries)
{
    // Taken before the swap, so that countChanged is emitted only for a real difference and after
    // the reset is complete.
    const int before = count();
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    if (count() != before)
        emit countChanged();
}

const Json *EsimListModel::entry(int row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    // Points into m_entries, so it is valid only until the next setEntries.
    return &m_entries[static_cast<size_t>(row)];
}

QVariant EsimListModel::value(int row, const QString &role) const
{
    const Json *item = entry(row);
    const qsizetype position = m_roles.indexOf(role.toUtf8());
    if (!item || position < 0)
        return {};
    return m_describe(*item, static_cast<int>(position));
}

int EsimListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant EsimListModel::data(const QModelIndex &index, int role) const
{
    const Json *item = entry(index.row());
    // Role numbers start at Qt::UserRole: UserRole + 2 is position 2, while built-in roles such as
    // DisplayRole come out negative and give an empty value.
    const int position = role - Qt::UserRole;
    if (!item || position < 0 || position >= m_roles.size())
        return {};
    return m_describe(*item, position);
}

QHash<int, QByteArray> EsimListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int position = 0; position < m_roles.size(); ++position)
        names.insert(Qt::UserRole + position, m_roles.at(position));
    return names;
}

} // namespace duvuzero
