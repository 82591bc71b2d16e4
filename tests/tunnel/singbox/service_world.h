#pragma once
// A sing-box service of its own for one test, over the stand-in world, with
// every status it reports recorded ("connected+" when the flag is set).
#include "core/debug_log.h"
#include "support/singbox_stand_in.h"
#include "tunnel/sing_box_windows_service.h"

#include <QCoroTask>

namespace duvuzero::testing {

struct ServiceWorld {
    SingboxStandIn standIn;
    LogCapture log;
    SingBoxWindowsService service;
    QStringList statuses;

    ServiceWorld()
    {
        service.statusCallback = [this](const QString &status, bool connected) {
            statuses.append(connected ? status + QLatin1Char('+') : status);
        };
    }

    bool start(const QString &config = acceptedConfig()) { return QCoro::waitFor(service.startWithJson(config)); }
    bool stop() { return QCoro::waitFor(service.stop()); }
    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.last(); }
    bool logSays(const QString &line) { return SingboxStandIn::waitUntil([&] { return log.contains(line); }); }
    // The stand-in of the last start has written its record.
    Json startRecord()
    {
        if (!SingboxStandIn::waitUntil([&] { return standIn.record().is_object(); }))
            QTest::qFail("the stand-in wrote no record of its start", __FILE__, __LINE__);
        return standIn.record();
    }
};

} // namespace duvuzero::testing
