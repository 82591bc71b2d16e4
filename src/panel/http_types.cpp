/*
 * Compares header names in lower case, because HTTP treats them without regard to case.
 */
#include "panel/http_types.h"

namespace duvuzero {

bool isCredentialHeader(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    return lower == "authorization" || lower == "app-account-token" || lower == "x-app-key"
        || lower == "x-api-token";
}

} // namespace duvuzero
