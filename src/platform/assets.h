#pragma once
// The asset bundle installed beside the program.
#include <QByteArray>
#include <QString>

#include <optional>

namespace duvuzero {

// DUVUZERO_ASSETS_DIR when set, else "<folder of the executable>/../share/duvuzero/assets".
QString assetsDir();

// The path of asset `name` ("openvpn/QimOVPN"), or empty when the name is
// empty, absolute, names the folder itself or climbs out of it.
QString assetPath(const QString &name);

// The bytes of asset `name`, or nothing when the name is refused or the file
// cannot be read.
std::optional<QByteArray> readAsset(const QString &name);

} // namespace duvuzero
