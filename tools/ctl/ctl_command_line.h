#pragma once
// duvuzero-ctl's command line: COMMAND [ARGUMENT] [--json].
#include "control/control_protocol.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace duvuzero {

struct CtlCommandLine {
    std::optional<ControlRequest> request;
    bool json = false;
    bool help = false;
    bool version = false;
    QString error; // a usage error
};

CtlCommandLine parseCtlCommandLine(const QStringList &arguments); // arguments[0] is the program
QString ctlHelp();

} // namespace duvuzero
