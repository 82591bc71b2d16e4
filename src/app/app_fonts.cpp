/*
 * Registers the client's fonts with Qt at run time and makes Poppins the default when a loaded
 * file provides it; it needs a QGuiApplication to exist already.
 */
#include "app/app_fonts.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace duvuzero {

namespace {
const QString systemIconFont =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

QString loadApplicationFonts(const QString &assetsDir)
{
    bool poppins = false;
    bool icons = false;
    const QDir fonts(assetsDir + QStringLiteral("/fonts"));
    for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
        const int id = QFontDatabase::addApplicationFont(fonts.filePath(file));
        // A file that fails to load gets id -1, whose family list is empty, so it sets neither
        // flag.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        poppins = poppins || families.contains(QStringLiteral("Poppins"));
        icons = icons || families.contains(iconFontFamily);
    }
    if (!icons && QFile::exists(systemIconFont))
        QFontDatabase::addApplicationFont(systemIconFont);
    if (poppins) {
        // Starting from the current default font keeps its size and other settings; only the
        // family changes.
        QFont font = QGuiApplication::font();
        font.setFamily(QStringLiteral("Poppins"));
        QGuiApplication::setFont(font);
    }
    return QGuiApplication::font().family();
}

} // namespace duvuzero
