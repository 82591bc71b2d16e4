/*
 * Sorts the catalogue's positions by name once and hands out the same kept list by reference until
 * a record's id, name text or count differs.
 */
#include "connection/shown_servers.h"

#include <algorithm>

namespace duvuzero {

bool CatalogueOrder::matches(const std::vector<Server> &catalogue) const
{
    if (catalogue.size() != m_seen.size())
        return false;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].id != m_seen[i].first || catalogue[i].name.constData() != m_seen[i].second.constData()
            || catalogue[i].name.size() != m_seen[i].second.size())
            return false;
    }
    return true;
}

const std::vector<int> &CatalogueOrder::byName(const std::vector<Server> &catalogue)
{
    if (matches(catalogue))
        return m_order;
    std::vector<std::pair<QString, int>> keys;
    keys.reserve(catalogue.size());
    m_seen.clear();
    m_seen.reserve(catalogue.size());
    for (size_t i = 0; i < catalogue.size(); ++i) {
        keys.emplace_back(catalogue[i].name.trimmed().toLower(), static_cast<int>(i));
        // The name is kept untouched, not as the trimmed key: a QString copy shares its text with
        // the record, and matches() compares that address.
        m_seen.emplace_back(catalogue[i].id, catalogue[i].name);
    }
    // Stable, so names with equal keys, such as "Oslo" and " oslo ", stay in catalogue order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) {
        return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
    });
    m_order.clear();
    m_order.reserve(keys.size());
    for (const auto &entry : keys)
        m_order.push_back(entry.second);
    return m_order;
}

} // namespace duvuzero
