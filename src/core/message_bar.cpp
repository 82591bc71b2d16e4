#include "core/message_bar.h"

namespace duvuzero {

MessageBar::MessageBar(QObject *parent) : QObject(parent) {}

MessageBar::~MessageBar() = default;

void MessageBar::showCustomSnackBar(const ViewRef &view, const QString &icon, const QString &title,
                                    const QString &text, const QString &color)
{
    if (!view.isOnScreen())
        return;
    hide();
    m_icon = icon;
    m_title = title;
    m_text = text;
    m_color = color;
    m_shown = true;
    ++m_serial;
    m_hideTimer = std::make_unique<Timer>(Clock::instance(), shownFor, Timer::Kind::OneShot,
                                          [this] { hide(); });
    emit changed();
}

void MessageBar::hide()
{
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
