#pragma once
// "Launch at login": the freedesktop autostart entry
// $XDG_CONFIG_HOME/autostart/org.duvuzero.DuvuzERO.desktop, which starts the
// client in the tray (--hidden). The switch is on while the entry exists;
// turning it off removes the entry.
#include <QObject>
#include <QString>

namespace duvuzero {

class LaunchAtLogin : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)

public:
    // `autostartFolder` empty: the user's own ($XDG_CONFIG_HOME/autostart).
    explicit LaunchAtLogin(QString autostartFolder = {}, QObject *parent = nullptr);

    static QString defaultFolder();
    static QString entryText();
    QString entryPath() const;

    bool enabled() const;
    // Writes or removes the entry; false when that failed (the switch then stays).
    bool setEnabled(bool on);
    Q_INVOKABLE void toggle();

signals:
    void changed();

private:
    QString m_folder;
};

// The process-wide one that the Settings switch uses.
LaunchAtLogin &launchAtLogin();

} // namespace duvuzero
