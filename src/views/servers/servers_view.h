#pragma once
// What the Servers tab shows and what its taps do: the search text (held by
// the controller), the "All" / "Full Mask" choice (the tab's own, "All" each
// time the tab opens), the rows, and the loading and empty states. The
// screen binds to these readings and forwards taps here.
#include "connection/vpn_provider.h"
#include "core/lifetime.h"
#include "views/navigation/nav_provider.h"
#include "views/servers/server_rows.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace duvuzero {

class ServersView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Servers)
    QML_SINGLETON
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)
    Q_PROPERTY(bool clearShown READ clearShown NOTIFY changed)
    Q_PROPERTY(QStringList filterChoices READ filterChoices NOTIFY changed)
    Q_PROPERTY(QString selectedFilter READ selectedFilter NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)

public:
    static inline const QString allFilter = QStringLiteral("All");
    static inline const QString fullMaskFilter = QStringLiteral("Full Mask");

    ServersView(VpnProvider &vpn, NavProvider &nav, QObject *parent = nullptr);
    // QML's instance: the frame's own object, installed on the engine that
    // asks (views/view_singletons.cpp).
    static ServersView *create(QQmlEngine *engine, QJSEngine *);

    ServerRowsModel &rows() { return m_rows; }
    QObject *rowsObject() { return &m_rows; }
    QString searchQuery() const { return m_vpn.searchQuery; }
    bool clearShown() const { return !m_vpn.searchQuery.isEmpty(); }
    // "All" and "Full Mask" for VLESS and VMess; none for the other protocols.
    QStringList filterChoices() const;
    QString selectedFilter() const { return m_selectedFilter; }
    bool loading() const { return m_vpn.isLoadingServers; }
    bool empty() const { return m_rows.count() == 0; }

    // A fresh tab: the filter starts at "All"; the search text is kept.
    Q_INVOKABLE void opened();
    Q_INVOKABLE void search(const QString &text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void chooseFilter(const QString &label);
    // Makes the row's city the selected location, reconnects, and returns to
    // Home while `view` is still on screen.
    Q_INVOKABLE void chooseRow(int row, QObject *view);
    QCoro::Task<> chooseRowNow(int row, ViewRef view);

signals:
    void changed();

private:
    void rebuild();

    VpnProvider &m_vpn;
    NavProvider &m_nav;
    ServerRowsModel m_rows;
    QString m_selectedFilter = allFilter;
    Lifetime m_lifetime; // last: marks the view gone before its members go
};

} // namespace duvuzero
