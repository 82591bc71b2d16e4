#pragma once
// Whether the service may run a program: it runs with capabilities, so no
// user but root may be able to change it or any folder on its way.
#include <QString>

namespace duvuzero {

// Empty when `path` is an executable regular file that root owns and only
// root can write, in folders that only root can change; otherwise why not.
// A root-owned folder that others may write but with the sticky bit (/tmp)
// counts as safe: nobody else may rename or remove root's entries in it.
QString untrustedProgramReason(const QString &path);

} // namespace duvuzero
