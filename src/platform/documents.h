#pragma once
#include <QString>

namespace duvuzero {

// The user's documents folder, where earlier versions kept the client's
// files (platform/old_file_places.h looks there): DUVUZERO_DOCUMENTS_DIR
// when set, else the standard documents location.
QString documentsDir();

} // namespace duvuzero
