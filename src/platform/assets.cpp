/*
 * Locates and reads files of the installed asset bundle. readAsset opens only paths that assetPath
 * has accepted, and a refused name and an unreadable file both give nothing.
 */
#include "platform/assets.h"

#include "core/debug_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace duvuzero {

QString assetsDir()
{
    const QString overridden = qEnvironmentVariable("DUVUZERO_ASSETS_DIR");
    if (!overridden.isEmpty())
        return overridden;
    // A program in /opt/x/bin gets /opt/x/share/duvuzero/assets.
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../share/duvuzero/assets"));
}

QString assetPath(const QString &name)
{
    // Cleaning folds inner steps, so a climb shows at the front: "a/../b" becomes "b" and is
    // accepted, while "a/../../b" becomes "../b" and is refused.
    const QString cleaned = QDir::cleanPath(name);
    // A backslash is a separator elsewhere; asset names use "/" only.
    const bool escapes = name.isEmpty() || QDir::isAbsolutePath(name)
                         || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))
                         || cleaned == QLatin1String(".") || cleaned == QLatin1String("..")
                         || cleaned.startsWith(QLatin1String("../"));
    if (escapes) {
        debugLog(QStringLiteral("assetPath: refused asset name \"%1\"").arg(name));
        return {};
    }
    return QDir(assetsDir()).filePath(cleaned);
}

std::optional<QByteArray> readAsset(const QString &name)
{
    const QString path = assetPath(name);
    QFile in(path);
    if (path.isEmpty() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return in.readAll();
}

} // namespace duvuzero
