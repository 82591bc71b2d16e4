#pragma once
// The list the Servers tab shows: positions into the controller's catalogue,
// read as the catalogue's own records. Rebuilding it after each keystroke
// copies only positions, never records.
#include "panel/server_model.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace duvuzero {

class ShownServers {
public:
    ShownServers() = default;
    ShownServers(const std::vector<Server> &catalogue, std::vector<int> positions)
        : m_catalogue(&catalogue), m_positions(std::move(positions))
    {
    }

    size_t size() const { return m_positions.size(); }
    bool empty() const { return m_positions.empty(); }
    // The position of the i-th shown record in the catalogue.
    int position(size_t i) const { return m_positions[i]; }
    const Server &operator[](size_t i) const { return (*m_catalogue)[static_cast<size_t>(m_positions[i])]; }
    const Server &front() const { return (*this)[0]; }
    void clear() { m_positions.clear(); }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Server;
        using difference_type = std::ptrdiff_t;
        using pointer = const Server *;
        using reference = const Server &;

        const_iterator(const ShownServers *list, size_t index) : m_list(list), m_index(index) {}
        reference operator*() const { return (*m_list)[m_index]; }
        pointer operator->() const { return &(*m_list)[m_index]; }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator &other) const { return m_index != other.m_index; }

    private:
        const ShownServers *m_list;
        size_t m_index;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    const std::vector<Server> *m_catalogue = nullptr;
    std::vector<int> m_positions;
};

// The catalogue's positions ordered by trimmed, lower-cased name (by
// character codes), kept until the catalogue changes, so a keystroke of a
// search does not sort again. A change is seen by record id and by the
// identity of each name's text: the kept copies hold those texts alive, so
// the same text address means the same text.
class CatalogueOrder {
public:
    const std::vector<int> &byName(const std::vector<Server> &catalogue);

private:
    bool matches(const std::vector<Server> &catalogue) const;

    std::vector<std::pair<qint64, QString>> m_seen;
    std::vector<int> m_order;
};

} // namespace duvuzero
