/*
 * Turns the connection state, the location and the window's visibility into the tray's texts, and
 * menu clicks into request signals. update() stores all three values, and the texts are worked out
 * from them on each read. trigger() only asks: the state stays as it was until the next update()
 * reports what came of it.
 */
#include "desktop/tray_model.h"

namespace duvuzero {

QString trayStateName(TrayState state)
{
    switch (state) {
    case TrayState::disconnected:
        return QStringLiteral("disconnected");
    case TrayState::connecting:
        return QStringLiteral("connecting");
    case TrayState::connected:
        return QStringLiteral("connected");
    case TrayState::disconnecting:
        return QStringLiteral("disconnecting");
    case TrayState::blocked:
        return QStringLiteral("blocked");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new state is not handled.
    return {};
}

void TrayModel::update(TrayState state, const QString &location, bool windowShown)
{
    // Callers may report as often as they like; an unchanged picture causes no redraw.
    if (state == m_state && location == m_location && windowShown == m_windowShown)
        return;
    // All three are stored before the signal, so a listener never reads a mix of old and new.
    m_state = state;
    m_location = location;
    m_windowShown = windowShown;
    emit changed();
}

QString TrayModel::iconName() const
{
    // Connecting and disconnecting share one picture, so the five states use four icons.
    switch (m_state) {
    case TrayState::connected:
        return QStringLiteral("tray-connected");
    case TrayState::connecting:
    case TrayState::disconnecting:
        return QStringLiteral("tray-connecting");
    case TrayState::blocked:
        return QStringLiteral("tray-blocked");
    case TrayState::disconnected:
        break;
    }
    return QStringLiteral("tray-disconnected");
}

QString TrayModel::stateText() const
{
    switch (m_state) {
    case TrayState::connected:
        return QStringLiteral("Connected");
    case TrayState::connecting:
        return QStringLiteral("Connecting…");
    case TrayState::disconnecting:
        return QStringLiteral("Disconnecting…");
    case TrayState::blocked:
        return QStringLiteral("Blocked by the kill switch");
    case TrayState::disconnected:
        break;
    }
    return QStringLiteral("Disconnected");
}

QString TrayModel::toolTip() const
{
    QString text = QStringLiteral("DuvuzERO: %1").arg(stateText());
    // Connected with the location "Japan" gives "DuvuzERO: Connected" and "Japan" on a second
    // line; without a location there is no second line.
    if (!m_location.isEmpty())
        text += QLatin1Char('\n') + m_location;
    return text;
}

QString TrayModel::windowActionText() const
{
    return m_windowShown ? QStringLiteral("Hide Window") : QStringLiteral("Show Window");
}

bool TrayModel::tunnelActive() const
{
    // `blocked` does not count: no tunnel is up then, so the menu offers Connect.
    return m_state == TrayState::connected || m_state == TrayState::connecting;
}

QString TrayModel::connectActionText() const
{
    // While disconnecting, the entry keeps the text "Disconnect" but is greyed out by
    // connectActionEnabled(), so it does not flip to "Connect" too early.
    return tunnelActive() || m_state == TrayState::disconnecting ? QStringLiteral("Disconnect")
                                                                   : QStringLiteral("Connect");
}

bool TrayModel::connectActionEnabled() const
{
    // Connecting stays enabled, so an attempt under way can be cancelled with Disconnect.
    return m_state != TrayState::disconnecting;
}

QString TrayModel::locationText() const
{
    return m_location.isEmpty() ? QStringLiteral("No location selected") : QStringLiteral("Location: %1").arg(m_location);
}

bool TrayModel::disconnectAndQuitEnabled() const
{
    return tunnelActive();
}

void TrayModel::trigger(Action action)
{
    switch (action) {
    case Action::showOrHideWindow:
        // Goes by the visibility last given to update(); the window itself is not asked.
        if (m_windowShown)
            emit hideWindowRequested();
        else
            emit showWindowRequested();
        return;
    case Action::connectOrDisconnect:
        // Checked again here because trigger() can be called without the menu, whose greyed entry
        // would stop the click.
        if (!connectActionEnabled())
            return;
        if (tunnelActive())
            emit disconnectRequested();
        else
            emit connectRequested();
        return;
    case Action::quit:
        // Plain Quit asks for no disconnect, whatever the state.
        emit quitRequested();
        return;
    case Action::disconnectAndQuit:
        if (disconnectAndQuitEnabled())
            emit disconnectAndQuitRequested();
        return;
    }
}

} // namespace duvuzero
