#pragma once
// What the protocol page shows: the four cards named by use, the card of the
// controller's protocol, and whether a server list is loading. A tap on
// another card asks the controller for that protocol without a view, so a
// refused change shows nothing; the marks follow the controller.
#include "connection/vpn_provider.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace duvuzero {

class ProtocolView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProtocolChoice)
    QML_SINGLETON
    Q_PROPERTY(QVariantList cards READ cards CONSTANT)
    Q_PROPERTY(QString current READ current NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    explicit ProtocolView(VpnProvider &vpn, QObject *parent = nullptr);
    // QML's instance: the frame's own object, installed on the engine that
    // asks (views/view_singletons.cpp).
    static ProtocolView *create(QQmlEngine *engine, QJSEngine *);

    // In the order shown: title, text, protocol (its name) and icon of each card.
    static QVariantList cards();
    // The title naming a protocol ("Gaming", "Web", "Streaming", "Stealth").
    static QString titleOf(Protocols protocol);
    QString current() const { return name(m_vpn.protocol); }
    bool loading() const { return m_vpn.isLoadingServers; }

    Q_INVOKABLE void choose(const QString &protocolName);

signals:
    void changed();

private:
    VpnProvider &m_vpn;
};

} // namespace duvuzero
