#include "app/window_activity.h"

#include <QEvent>

namespace duvuzero {

void WindowActivity::watch(QWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    connect(window, &QWindow::visibilityChanged, this, &WindowActivity::update);
    update();
}

bool WindowActivity::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Expose)
        update();
    return QObject::eventFilter(watched, event);
}

void WindowActivity::update()
{
    // Before the window is first shown it counts as seen: the first frame
    // must not wait for an exposure to start its animations.
    const bool seen = !m_window
        || (m_window->visibility() != QWindow::Hidden && m_window->visibility() != QWindow::Minimized
            && (m_window->isExposed() || !m_window->isVisible()));
    if (seen == m_seen)
        return;
    m_seen = seen;
    emit seenChanged();
}

WindowActivity &windowActivity()
{
    static WindowActivity activity;
    return activity;
}

} // namespace duvuzero
