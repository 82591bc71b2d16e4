#pragma once
// What the tray shows and offers, without any widget: the state's icon, the
// tooltip, and the menu's entries with their texts and whether they can be
// used. The tray (tray.h) draws it; the desktop shell feeds it the
// controller's state and carries out the actions it asks for.
#include <QObject>
#include <QString>

namespace duvuzero {

// The connection as the tray tells it; `blocked` is the kill switch holding
// traffic back while no tunnel is up.
enum class TrayState { disconnected, connecting, connected, disconnecting, blocked };

class TrayModel : public QObject {
    Q_OBJECT

public:
    enum class Action { showOrHideWindow, connectOrDisconnect, quit, disconnectAndQuit };

    using QObject::QObject;

    // Takes the current picture; notifies only when something shown changed.
    void update(TrayState state, const QString &location, bool windowShown);

    TrayState state() const { return m_state; }
    QString location() const { return m_location; }
    bool windowShown() const { return m_windowShown; }

    // The icon's asset name (assets/<name>.svg), one per state.
    QString iconName() const;
    QString stateText() const;
    QString toolTip() const;
    QString windowActionText() const;
    QString connectActionText() const;
    bool connectActionEnabled() const;
    // The menu's disabled line naming the selected location.
    QString locationText() const;
    bool disconnectAndQuitEnabled() const;

    // A menu entry or a click on the icon; an entry that cannot be used does nothing.
    void trigger(Action action);
    // A click on the icon itself shows or hides the window.
    void activate() { trigger(Action::showOrHideWindow); }

signals:
    void changed();
    void showWindowRequested();
    void hideWindowRequested();
    void connectRequested();
    void disconnectRequested();
    void quitRequested();
    void disconnectAndQuitRequested();

private:
    // A tunnel is up or on its way: what Disconnect (and Quit) acts on.
    bool tunnelActive() const;

    TrayState m_state = TrayState::disconnected;
    QString m_location;
    bool m_windowShown = false;
};

QString trayStateName(TrayState state);

} // namespace duvuzero
