/*
 * An event filter on one watched window turns its key, mouse and touch presses into a single flag,
 * and activeChanged is emitted only when that flag flips.
 */
#include "app/keyboard_navigation.h"

#include <QEvent>

namespace duvuzero {

void KeyboardNavigation::watch(QWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // A newly watched window starts without focus rings, whatever the previous one left.
    setActive(false);
    if (window)
        window->installEventFilter(this);
}

bool KeyboardNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::KeyPress:
            setActive(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            setActive(false);
            break;
        default:
            break;
        }
    }
    // The filter only observes: the window still receives the event.
    return QObject::eventFilter(watched, event);
}

void KeyboardNavigation::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
}

KeyboardNavigation &keyboardNavigation()
{
    static KeyboardNavigation navigation;
    return navigation;
}

} // namespace duvuzero
