#pragma once
// What the home screen shows, derived from the connection controller at each
// change, and what its taps do. The screen keeps no connection data: it binds
// to these readings and forwards taps here.
#include "connection/vpn_provider.h"
#include "views/navigation/nav_provider.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace duvuzero {

class HomeView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Home)
    QML_SINGLETON
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
    Q_PROPERTY(QString selectedChip READ selectedChip NOTIFY changed)
    Q_PROPERTY(bool hasLocation READ hasLocation NOTIFY changed)
    Q_PROPERTY(QString locationName READ locationName NOTIFY changed)
    Q_PROPERTY(QString cityLabel READ cityLabel NOTIFY changed)
    Q_PROPERTY(QString locationType READ locationType NOTIFY changed)
    Q_PROPERTY(QString locationDetail READ locationDetail NOTIFY changed)
    Q_PROPERTY(QUrl locationImage READ locationImage NOTIFY changed)
    Q_PROPERTY(bool loadingServers READ loadingServers NOTIFY changed)

public:
    HomeView(VpnProvider &vpn, NavProvider &nav, QObject *parent = nullptr);
    // QML's instance: the frame's own object, installed on the engine that
    // asks (views/view_singletons.cpp).
    static HomeView *create(QQmlEngine *engine, QJSEngine *);

    bool connected() const;
    // A flow runs: connecting, disconnecting, or a connect still flagged.
    bool busy() const;
    QString statusText() const;
    // The kill switch keeps the internet closed after the tunnel dropped.
    bool blocked() const;
    // The label of the chip whose protocol is the controller's.
    QString selectedChip() const;
    bool hasLocation() const { return selectedLocation() != nullptr; }
    QString locationName() const;
    QString cityLabel() const;
    QString locationType() const;
    // The card's second line: the city label and the type joined by " • ",
    // a blank part left out with its bullet.
    QString locationDetail() const;
    // The location's picture; empty (the screen shows a globe) unless an
    // http or https address.
    QUrl locationImage() const;
    bool loadingServers() const { return m_vpn.isLoadingServers; }

    // The protocol chip labels in the order shown, and the protocol each stands for.
    static QStringList chipLabels();
    static Protocols protocolForChip(const QString &label);
    static QString chipForProtocol(Protocols protocol);
    // The part of a city's name before the first " - ".
    static QString cityName(const QString &fullName);
    static QUrl safeImageUrl(const QString &address);

    // Taps.
    Q_INVOKABLE void tapConnect(QObject *view);
    Q_INVOKABLE void tapChip(const QString &label, QObject *view);
    Q_INVOKABLE void tapLocationCard();
    Q_INVOKABLE void tapChangeServer();

signals:
    void changed();

private:
    const Server *selectedLocation() const;

    VpnProvider &m_vpn;
    NavProvider &m_nav;
};

} // namespace duvuzero
