#include "provisioning/provisioning_error.h"

namespace duvuzero {

void rethrowWrapped(const QString &prefix)
{
    try {
        throw;
    } catch (const std::exception &error) {
        throw ProvisioningError(prefix + QString::fromUtf8(error.what()));
    } catch (...) {
        throw ProvisioningError(prefix + QStringLiteral("unknown error"));
    }
}

} // namespace duvuzero
