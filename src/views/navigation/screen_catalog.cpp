/*
 * Walks a folder tree once at construction and maps each QML file's base name to its URL, so
 * lookups never touch the file system.
 */
#include "views/navigation/screen_catalog.h"

#include <QDirIterator>
#include <QFileInfo>

namespace duvuzero {

ScreenCatalog::ScreenCatalog(QString root, QObject *parent) : QObject(parent)
{
    QDirIterator files(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QString url = path;
        // ":/DuvuzERO/A.qml" becomes "qrc:/DuvuzERO/A.qml"; other paths become file URLs.
        if (url.startsWith(QLatin1Char(':')))
            url = QStringLiteral("qrc") + url;
        else
            url = QUrl::fromLocalFile(path).toString();
        // Folders are not part of the key, so of two files with one name the later visited wins.
        m_screens.insert(QFileInfo(path).completeBaseName(), QUrl(url));
    }
}

QUrl ScreenCatalog::url(const QString &screen) const
{
    return m_screens.value(screen);
}

ScreenCatalog &screenCatalog()
{
    static ScreenCatalog catalog;
    return catalog;
}

} // namespace duvuzero
