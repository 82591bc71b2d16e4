/*
 * Passes on the machine host name that Qt reports, unchanged.
 */
#include "platform/host_name.h"

#include <QSysInfo>

namespace duvuzero {

QString hostName()
{
    return QSysInfo::machineHostName();
}

} // namespace duvuzero
