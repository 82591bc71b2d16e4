#pragma once
#include <QString>

namespace duvuzero {

// The user's documents folder: DUVUZERO_DOCUMENTS_DIR when set, else the
// standard documents location.
QString documentsDir();

} // namespace duvuzero
