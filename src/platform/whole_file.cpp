#include "platform/whole_file.h"

#include <QSaveFile>

#include <stdexcept>

namespace duvuzero {

void writeWholeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    // Unbuffered, so a short write shows here: a buffered QSaveFile commits
    // a file cut short when its final flush fails.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !out.setPermissions(permissions)
        || out.write(bytes) != bytes.size() || !out.commit()) {
        const QString reason = out.error() == QFileDevice::NoError ? QString() : QStringLiteral(": ") + out.errorString();
        throw std::runtime_error("cannot write " + (path + reason).toStdString());
    }
}

} // namespace duvuzero
