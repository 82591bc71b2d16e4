#pragma once
// The client's typefaces: "Poppins" from the asset folder's fonts/ and the
// Material Icons font; without Poppins the default sans font stays in use.
#include <QString>

namespace duvuzero {

inline const QString iconFontFamily = QStringLiteral("Material Icons");

// Loads the fonts found under `assetsDir`/fonts (and the system's Material
// Icons when the asset folder holds none); makes Poppins the default font
// when it loaded. Answers the default font family in use.
QString loadApplicationFonts(const QString &assetsDir);

} // namespace duvuzero
