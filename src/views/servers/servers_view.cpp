/*
 * Keeps the Servers tab in step with the VPN controller and turns taps into changes on it. The
 * controller's changed signal leads to rebuild(), which settles the filter, refills the rows and
 * then tells the screen. A search only changes the controller, while a filter choice is kept here
 * and rebuilds at once. A tapped row is mapped back to its catalogue position before the location
 * changes.
 */
#include "views/servers/servers_view.h"

#include "core/async.h"

namespace duvuzero {

namespace {
constexpr int homeTab = 0;
} // namespace

ServersView::ServersView(VpnProvider &vpn, NavProvider &nav, QObject *parent)
    : QObject(parent), m_vpn(vpn), m_nav(nav), m_rows(vpn)
{
    connect(&vpn, &VpnProvider::changed, this, &ServersView::rebuild);
    // The signal reports later changes only, so the first rows are built here.
    rebuild();
}

QStringList ServersView::filterChoices() const
{
    if (m_vpn.protocol == Protocols::vless || m_vpn.protocol == Protocols::vmess)
        return {allFilter, fullMaskFilter};
    return {};
}

void ServersView::rebuild()
{
    // A choice the protocol does not offer falls back to "All".
    if (!filterChoices().contains(m_selectedFilter))
        m_selectedFilter = allFilter;
    m_rows.setRows(serverRows(m_vpn.filteredServers, m_selectedFilter == fullMaskFilter),
                   m_selectedFilter == fullMaskFilter);
    // Sent after the rows are replaced, because empty() reads their count.
    emit changed();
}

void ServersView::opened()
{
    if (m_selectedFilter == allFilter)
        return;
    m_selectedFilter = allFilter;
    rebuild();
}

void ServersView::search(const QString &text)
{
    if (text == m_vpn.searchQuery)
        return;
    m_vpn.searchQuery = text;
    m_vpn.filterSrvList();
}

void ServersView::clearSearch()
{
    m_vpn.searchQuery.clear();
    m_vpn.filterSrvList();
}

void ServersView::chooseFilter(const QString &label)
{
    if (!filterChoices().contains(label) || label == m_selectedFilter)
        return;
    m_selectedFilter = label;
    rebuild();
}

void ServersView::chooseRow(int row, QObject *view)
{
    detach(chooseRowNow(row, ViewRef(view)), QStringLiteral("changeCountry"));
}

QCoro::Task<> ServersView::chooseRowNow(int row, ViewRef view)
{
    const int position = m_rows.catalogueIndex(row);
    // A negative position means there is no location to change to.
    if (position < 0)
        co_return;
    // A negative sub-server index becomes city 0.
    const int city = std::max(0, m_rows.rows()[static_cast<size_t>(row)].subServerIndex);
    m_vpn.setFullMaskSelected(m_selectedFilter == fullMaskFilter);
    co_await m_lifetime.guard(m_vpn.changeCountry(position, city, view));
    // The user may have left during the wait, and is then not pulled to Home.
    if (view.isOnScreen())
        m_nav.setIndex(homeTab);
}

} // namespace duvuzero
