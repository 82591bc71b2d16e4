/*
 * Keeps the autostart switch as a file on disk and holds no flag of its own. Each call of
 * enabled() looks for the file, so a change made by another program shows at the next read, though
 * no signal tells of it.
 */
#include "desktop/launch_at_login.h"

#include "core/debug_log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace duvuzero {

LaunchAtLogin::LaunchAtLogin(QString autostartFolder, QObject *parent)
    : QObject(parent), m_folder(autostartFolder.isEmpty() ? defaultFolder() : std::move(autostartFolder))
{
}

QString LaunchAtLogin::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString LaunchAtLogin::entryText()
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=DuvuzERO\n"
                          "Comment=Start DuvuzERO in the system tray\n"
                          "Exec=duvuzero --hidden\n"
                          "Icon=org.duvuzero.DuvuzERO\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

QString LaunchAtLogin::entryPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("org.duvuzero.DuvuzERO.desktop"));
}

bool LaunchAtLogin::enabled() const
{
    // Only existence counts: an entry with different contents is still "on".
    return QFile::exists(entryPath());
}

bool LaunchAtLogin::setEnabled(bool on)
{
    // Already as wanted: nothing is written and no signal is sent, so an existing entry keeps its
    // text.
    if (on == enabled())
        return true;
    bool done = false;
    if (on) {
        QSaveFile file(entryPath());
        // The chain stops at the first failure. The folder comes first because QSaveFile puts its
        // temporary file there; the entry gets its real name only in commit(), so a failed write
        // leaves no half-written entry.
        done = QDir().mkpath(m_folder) && file.open(QIODevice::WriteOnly)
               && file.write(entryText().toUtf8()) >= 0 && file.commit();
    } else {
        done = QFile::remove(entryPath());
    }
    debugLog(done ? QStringLiteral("Launch at login: %1").arg(on ? QStringLiteral("on") : QStringLiteral("off"))
                  : QStringLiteral("Launch at login: could not %1 %2")
                        .arg(on ? QStringLiteral("write") : QStringLiteral("remove"), entryPath()));
    // Sent after a failure too, so that a bound switch reads enabled() again and falls back.
    emit changed();
    return done;
}

void LaunchAtLogin::toggle()
{
    setEnabled(!enabled());
}

LaunchAtLogin &launchAtLogin()
{
    static LaunchAtLogin instance;
    return instance;
}

} // namespace duvuzero
