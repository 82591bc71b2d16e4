#pragma once
// The destinations page (EsimCountriesScreen): what it shows while the store's
// list loads, the search over it, the trending strip and what a tap opens.
// The page creates one view; the view lives and dies with the page, and a
// list that arrives after the page closed is dropped.
#include "core/lifetime.h"
#include "views/esim/esim_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace duvuzero {

class EsimCountriesView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(duvuzero::EsimListModel *destinations READ destinations CONSTANT)
    Q_PROPERTY(duvuzero::EsimListModel *trending READ trending CONSTANT)

public:
    explicit EsimCountriesView(QObject *parent = nullptr);

    // Starts loading the store's destinations (once).
    void start();

    bool loading() const { return m_loading; }
    QString searchText() const { return m_searchText; }
    bool searching() const { return !m_searchText.isEmpty(); }
    // Loaded, and nothing to show: "No destinations found." replaces the content.
    bool empty() const { return !m_loading && m_shown.count() == 0; }
    // "All Destinations", or "Search Results" while there is a search text.
    QString heading() const;
    EsimListModel *destinations() { return &m_shown; }
    EsimListModel *trending() { return &m_trending; }
    const EsimEntries &allDestinations() const { return m_all; }

    // The page's flag picture of a code: the store's 80-pixel flag for a
    // two-letter code, through the flag cache; empty (the globe) otherwise.
    Q_INVOKABLE static QUrl _buildCountryFlag(const QString &code);

    // Taps and typing.
    Q_INVOKABLE void search(const QString &text);
    Q_INVOKABLE void chooseDestination(int row);
    Q_INVOKABLE void chooseTrending(int row);
    Q_INVOKABLE void back();

    // The arriving list; shown unfiltered, whatever the search text.
    void setDestinations(EsimEntries destinations);

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void changed();

private:
    // The store's list into the page; logged and dropped when the page
    // closed before it arrived.
    QCoro::Task<> load();
    void open(const Json *destination);

    EsimListModel m_shown;
    EsimListModel m_trending;
    EsimEntries m_all;
    QString m_searchText;
    bool m_loading = true;
    bool m_started = false;
    Lifetime m_lifetime; // last: marks the view gone before its members go
};

} // namespace duvuzero
