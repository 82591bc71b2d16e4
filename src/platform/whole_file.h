#pragma once
// Writes a file whole or not at all: a new file in the same folder, given
// its permissions, synced and renamed over the old one in one step. Any
// failure (a full disk, a size limit) leaves the old file as it was and
// throws std::runtime_error naming the path.
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace duvuzero {

// Files and folders only the client's own user may read: they hold keys and passwords.
inline constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;

void writeWholeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions);

} // namespace duvuzero
