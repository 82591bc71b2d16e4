#include "core/screen_stack.h"

namespace duvuzero {

ScreenStack::ScreenStack(QObject *parent) : QObject(parent) {}

void ScreenStack::push(const QString &screen)
{
    // The bottom screen is the one everything else was opened from (the main
    // frame): opening it again starts the stack afresh with it rather than
    // building a second one over the first.
    if (!m_screens.isEmpty() && m_screens.first() == screen) {
        replaceAll(screen);
        return;
    }
    m_screens.append(screen);
    emit pushed(screen);
    emit changed();
}

void ScreenStack::replace(const QString &screen)
{
    if (m_screens.isEmpty())
        m_screens.append(screen);
    else
        m_screens.last() = screen;
    emit replaced(screen);
    emit changed();
}

void ScreenStack::replaceAll(const QString &screen)
{
    m_screens = {screen};
    emit replacedAll(screen);
    emit changed();
}

void ScreenStack::pop()
{
    // The first screen stays: popping it would leave an empty window.
    if (m_screens.size() <= 1)
        return;
    m_screens.removeLast();
    emit popped();
    emit changed();
}

ScreenStack &appNavigatorKey()
{
    static ScreenStack stack;
    return stack;
}

} // namespace duvuzero
