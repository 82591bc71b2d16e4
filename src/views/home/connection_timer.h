#pragma once
// The home screen's elapsed-time display. On creation it reads the stored
// connection time; while connected it adds one second per tick of the clock.
// A connection made while it is shown counts from zero.
#include "core/clock.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace duvuzero {

class ConnectionTimer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    explicit ConnectionTimer(QObject *parent = nullptr);
    ~ConnectionTimer() override;

    bool connected() const { return m_connected; }
    void setConnected(bool connected);
    bool ready() const { return m_ready; }
    std::chrono::seconds elapsed() const { return m_elapsed; }
    // "--:--:--" before the stored time was read; the elapsed time while
    // connected (hours not wrapped at 24); "00:00:00" otherwise.
    QString text() const;

    // Hours, minutes and seconds, each at least two digits.
    static QString format(std::chrono::seconds elapsed);

    // Reads the stored time; QML calls it once the connected flag is bound.
    void start();

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void changed();

private:
    void startTicker();

    bool m_connected = false;
    bool m_ready = false;
    std::chrono::seconds m_elapsed{0};
    std::unique_ptr<Timer> m_ticker;
};

} // namespace duvuzero
