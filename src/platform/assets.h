#pragma once
// The asset bundle installed beside the program.
#include <QString>

namespace duvuzero {

// DUVUZERO_ASSETS_DIR when set, else "<folder of the executable>/../share/duvuzero/assets".
QString assetsDir();

// The path of asset `name` ("openvpn/QimOVPN"), or empty when the name is
// empty, absolute, names the folder itself or climbs out of it.
QString assetPath(const QString &name);

} // namespace duvuzero
