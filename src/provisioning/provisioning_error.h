#pragma once
// The one error the provisioning services raise towards their callers (the
// connection flows), who catch it and count the node attempt as failed.
#include <QString>

#include <stdexcept>

namespace duvuzero {

class ProvisioningError : public std::runtime_error {
public:
    explicit ProvisioningError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

// Called inside a catch block: raises the error being handled again as a
// ProvisioningError whose text is `prefix` followed by the handled error's text.
[[noreturn]] void rethrowWrapped(const QString &prefix);

} // namespace duvuzero
