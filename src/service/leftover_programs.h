#pragma once
// Programs of the tunnel user that an earlier run of the service left (it
// was killed before it could stop them): the service stops them at start,
// so no tunnel runs that nobody owns.
#include <QString>

namespace duvuzero {

// Kills every process whose real uid is `uid`; the number killed.
int stopLeftoverPrograms(uint uid, const QString &procRoot = QStringLiteral("/proc"));

} // namespace duvuzero
