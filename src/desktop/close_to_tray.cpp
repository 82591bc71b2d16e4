/*
 * Filters the window's events and turns a close into a hide while a tray is present. A stored
 * preference limits the explanatory message to the first such close.
 */
#include "desktop/close_to_tray.h"

#include "core/debug_log.h"
#include "core/preferences.h"

#include <QCloseEvent>

namespace duvuzero {

namespace {
const QString hintShownKey = QStringLiteral("trayHintShown");
} // namespace

CloseToTray::CloseToTray(QWindow &window, Tray tray, QObject *parent)
    : QObject(parent), m_window(&window), m_tray(std::move(tray))
{
    window.installEventFilter(this);
}

QString CloseToTray::messageTitle()
{
    return QStringLiteral("DuvuzERO keeps running");
}

QString CloseToTray::messageText()
{
    return QStringLiteral("DuvuzERO is still running in the system tray. Use Quit in the tray's menu to end it.");
}

bool CloseToTray::eventFilter(QObject *watched, QEvent *event)
{
    // The tray is asked anew at each close, so one that appears or vanishes later is respected.
    if (watched != m_window || event->type() != QEvent::Close || !m_tray.present || !m_tray.present())
        return QObject::eventFilter(watched, event);
    // Both halves are needed: ignore() tells Qt the close was declined, and returning true below
    // keeps the window from handling the event itself.
    event->ignore();
    m_window->hide();
    debugLog(QStringLiteral("Window closed to the tray"));
    Preferences &preferences = Preferences::instance();
    if (!preferences.getBool(hintShownKey).value_or(false)) {
        preferences.setBool(hintShownKey, true);
        if (m_tray.showMessage)
            m_tray.showMessage(messageTitle(), messageText());
    }
    return true;
}

} // namespace duvuzero
