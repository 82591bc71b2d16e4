// The refusals of inputs over the service's limits.
#include "service/input_limits.h"

namespace duvuzero::inputlimits {

QString tooLong(qsizetype size, qsizetype limit, const QString &what)
{
    if (size <= limit)
        return {};
    const QString shortly
        = limit >= (1 << 20) ? QStringLiteral("%1 MiB").arg(limit >> 20) : QStringLiteral("%1 KiB").arg(limit >> 10);
    return QStringLiteral("%1 is larger than the service takes: at most %2 (%3 bytes)").arg(what, shortly).arg(limit);
}

} // namespace duvuzero::inputlimits
