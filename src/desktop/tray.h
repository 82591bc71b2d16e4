#pragma once
// The system tray icon (StatusNotifierItem on current desktops) and its
// menu, drawn from a TrayModel.
#include "desktop/tray_model.h"

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace duvuzero {

class Tray : public QObject {
    Q_OBJECT

public:
    // Whether the desktop shows tray icons at all.
    static bool available();

    explicit Tray(TrayModel &model, QObject *parent = nullptr);
    ~Tray() override;

    void showMessage(const QString &title, const QString &text);
    bool visible() const;

private:
    void refresh();

    TrayModel &m_model;
    QMenu *m_menu;
    QSystemTrayIcon *m_icon;
    QAction *m_window;
    QAction *m_connect;
    QAction *m_location;
    QAction *m_disconnectAndQuit;
    QString m_iconName;
};

} // namespace duvuzero
