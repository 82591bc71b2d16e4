/*
 * Gives the documents folder from the environment or from Qt; a variable set to empty text counts
 * as unset.
 */
#include "platform/documents.h"

#include <QStandardPaths>

namespace duvuzero {

QString documentsDir()
{
    const QString overridden = qEnvironmentVariable("DUVUZERO_DOCUMENTS_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace duvuzero
