#include "app/bar_landing.h"

#include "core/message_bar.h"
#include "core/screen_stack.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace duvuzero {

BarLanding::BarLanding()
{
    MessageBar &bar = customSnackbar();
    m_seenSerial = bar.serial();
    connect(&bar, &MessageBar::changed, this, &BarLanding::barChanged);
    ScreenStack &stack = appNavigatorKey();
    connect(&stack, &ScreenStack::pushed, this, &BarLanding::movedForward);
    connect(&stack, &ScreenStack::replaced, this, &BarLanding::movedForward);
    connect(&stack, &ScreenStack::replacedAll, this, &BarLanding::movedForward);
    bar.setLanding([this] { return landing(); });
}

void BarLanding::watch(QQuickWindow *window)
{
    m_window = window;
}

void BarLanding::barChanged()
{
    const MessageBar &bar = customSnackbar();
    if (!bar.shown() || bar.serial() == m_seenSerial)
        return;
    m_seenSerial = bar.serial();
    m_shownThisTurn = m_seenSerial;
    if (m_forwardThisTurn)
        m_followingSerial = m_seenSerial;
    endTurnLater();
}

void BarLanding::movedForward()
{
    m_forwardThisTurn = true;
    const MessageBar &bar = customSnackbar();
    if (bar.shown() && bar.serial() == m_shownThisTurn)
        m_followingSerial = m_shownThisTurn;
    endTurnLater();
}

// Posted: it runs once the code that showed the bar or moved the stack has
// returned to the event loop.
void BarLanding::endTurnLater()
{
    if (m_turnEndPending)
        return;
    m_turnEndPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_turnEndPending = false;
            m_shownThisTurn = -1;
            m_forwardThisTurn = false;
        },
        Qt::QueuedConnection);
}

QObject *BarLanding::landing()
{
    const MessageBar &bar = customSnackbar();
    if (!m_window || !bar.shown() || bar.serial() != m_followingSerial)
        return nullptr;
    // Once: on the screen it landed on, the bar goes with that screen.
    m_followingSerial = -1;
    auto *stack = m_window->findChild<QQuickItem *>(QStringLiteral("screenStack"));
    auto *top = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    if (!top)
        return nullptr;
    // The main frame's own screen is the tab it shows, so a later change of
    // tab still takes the bar away.
    auto *shown = top->property("shownScreen").value<QObject *>();
    return shown ? shown : top;
}

BarLanding &barLanding()
{
    static BarLanding landing;
    return landing;
}

} // namespace duvuzero
