/*
 * Shows one message at a time and ties it to the object that showed it. A new message hides the
 * current bar, stores its own content, watches its owner and starts a one-shot timer. When the
 * owner leaves, ownerLeft() either moves the watch to the landing view or ends the bar through
 * hide(), as the timer does.
 */
#include "core/message_bar.h"

#include <QMetaMethod>

namespace duvuzero {

MessageBar::MessageBar(QObject *parent) : QObject(parent) {}

MessageBar::~MessageBar() = default;

void MessageBar::showCustomSnackBar(const ViewRef &view, const QString &icon, const QString &title,
                                    const QString &text, const QString &color, Millis duration)
{
    // A message refused here leaves the bar already showing untouched.
    if (!view.isOnScreen())
        return;
    hide();
    m_icon = icon;
    m_title = title;
    m_text = text;
    m_color = color;
    m_shown = true;
    ++m_serial;
    watchOwner(view.object());
    m_hideTimer = std::make_unique<Timer>(Clock::instance(), duration, Timer::Kind::OneShot,
                                          [this] { hide(); });
    emit changed();
}

void MessageBar::watchOwner(QObject *owner)
{
    m_owner = owner;
    m_ownerWatch.append(connect(owner, &QObject::destroyed, this, &MessageBar::ownerLeft));
    // Screen items tell when they are hidden or leave their window; other
    // objects have no such signals and keep the bar for its time.
    const QMetaObject *type = owner->metaObject();
    for (const char *signal : {"visibleChanged()", "windowChanged(QQuickWindow*)"}) {
        const int index = type->indexOfSignal(signal);
        if (index >= 0) {
            m_ownerWatch.append(connect(owner, type->method(index), this,
                                        metaObject()->method(metaObject()->indexOfSlot("ownerMayHaveLeft()"))));
        }
    }
}

void MessageBar::ownerMayHaveLeft()
{
    if (!ViewRef(m_owner.data()).isOnScreen())
        ownerLeft();
}

void MessageBar::ownerLeft()
{
    QObject *landing = m_landing && m_shown ? m_landing() : nullptr;
    if (landing && landing != m_owner.data() && ViewRef(landing).isOnScreen()) {
        // The old connections must go first, or the departed owner could still end the bar. The
        // timer is left running, so the landing view gets only the remaining time.
        unwatchOwner();
        watchOwner(landing);
        return;
    }
    hide();
}

void MessageBar::unwatchOwner()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_ownerWatch))
        disconnect(connection);
    m_ownerWatch.clear();
    m_owner.clear();
}

void MessageBar::hide()
{
    // Listeners hear changed() only if a bar was showing.
    unwatchOwner();
    m_hideTimer.reset();
    if (!m_shown)
        return;
    m_shown = false;
    emit changed();
}

MessageBar &customSnackbar()
{
    static MessageBar bar;
    return bar;
}

} // namespace duvuzero
