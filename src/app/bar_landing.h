#pragma once
// A bar that confirms an action is seen on the screen the user lands on.
// An operation that shows its bar and moves the screen stack forward (push,
// replace, replace all) in one go (the same turn of the event loop, in
// either order) hands the bar to the screen it opened when the screen that
// showed it leaves. A bar shown in any other turn goes with its screen, as
// before: the user moving on (a tab, back, a later page) takes it away.
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace duvuzero {

class BarLanding : public QObject {
    Q_OBJECT

public:
    BarLanding();

    // The window whose screen stack names the landing screen.
    void watch(QQuickWindow *window);

    // The screen the bar moves to when its view leaves, or null (the bar
    // goes). A bar moves once.
    QObject *landing();

private:
    void barChanged();
    void movedForward();
    void endTurnLater();

    QPointer<QQuickWindow> m_window;
    int m_seenSerial = 0;
    int m_shownThisTurn = -1;
    bool m_forwardThisTurn = false;
    bool m_turnEndPending = false;
    int m_followingSerial = -1;
};

BarLanding &barLanding();

} // namespace duvuzero
