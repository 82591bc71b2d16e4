/*
 * Loads the eSIM destinations once and feeds two row models from them, one for the list and one
 * for the trending strip. The full list is kept apart, so each search filters it afresh instead of
 * narrowing the previous result. A tap is resolved by row in the model it was made on and ends in
 * the plans page's open.
 */
#include "views/esim/esim_countries_view.h"

#include "core/async.h"
#include "core/screen_stack.h"
#include "esim/esim_service.h"
#include "views/esim/esim_plans_view.h"

namespace duvuzero {

namespace {

QVariant describeDestination(const Json &entry, int role)
{
    // The case numbers are positions in destinationRoles, so the two must be reordered together;
    // the flag is the default case.
    switch (role) {
    case 0:
        return destinationCode(entry);
    case 1:
        return destinationName(entry);
    default:
        return EsimCountriesView::_buildCountryFlag(destinationCode(entry));
    }
}

const QByteArrayList destinationRoles{"code", "name", "flagSource"};

} // namespace

EsimCountriesView::EsimCountriesView(QObject *parent)
    : QObject(parent), m_shown(destinationRoles, describeDestination), m_trending(destinationRoles, describeDestination)
{
}

void EsimCountriesView::start()
{
    if (m_started)
        return;
    m_started = true;
    detach(load(), QStringLiteral("EsimCountriesScreen.load"));
}

QCoro::Task<> EsimCountriesView::load()
{
    try {
        EsimEntries destinations = co_await m_lifetime.guard(EsimService::getCountries());
        setDestinations(std::move(destinations));
    } catch (const OwnerGone &) {
        // The view is already gone here, so this branch must touch no member.
        debugLog(QStringLiteral("EsimCountriesScreen: closed before its destinations arrived; they are dropped"));
    }
}

QString EsimCountriesView::heading() const
{
    return searching() ? QStringLiteral("Search Results") : QStringLiteral("All Destinations");
}

QUrl EsimCountriesView::_buildCountryFlag(const QString &code)
{
    if (flagImageUrl(code).isEmpty())
        return {};
    return QUrl(QStringLiteral("image://esimflag/") + code.trimmed().toLower());
}

void EsimCountriesView::search(const QString &text)
{
    m_searchText = text;
    m_shown.setEntries(searchDestinations(m_all, text));
    emit changed();
}

void EsimCountriesView::setDestinations(EsimEntries destinations)
{
    m_all = std::move(destinations);
    m_shown.setEntries(m_all);
    // Taken from the full list, so a search never changes the strip. The signal comes last because
    // empty() reads both the loading flag and the rows.
    m_trending.setEntries(trendingDestinations(m_all));
    m_loading = false;
    emit changed();
}

void EsimCountriesView::chooseDestination(int row)
{
    // The row counts within the filtered list, not m_all; an out-of-range row gives null, which
    // open ignores.
    open(m_shown.entry(row));
}

void EsimCountriesView::chooseTrending(int row)
{
    open(m_trending.entry(row));
}

void EsimCountriesView::open(const Json *destination)
{
    if (destination)
        EsimPlansView::open(destinationCode(*destination), destinationName(*destination));
}

void EsimCountriesView::back()
{
    appNavigatorKey().pop();
}

} // namespace duvuzero
