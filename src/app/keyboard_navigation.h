#pragma once
// Whether the user moves through the window with the keyboard. Focus rings
// show only then: a screen that gives an item the focus as it opens shows
// no ring to a user of the mouse, so the focus never reads as a second
// selection. A key press turns it on, a press of the mouse or a touch off.
#include <QObject>
#include <QPointer>
#include <QWindow>

namespace duvuzero {

class KeyboardNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    using QObject::QObject;

    void watch(QWindow *window);
    bool active() const { return m_active; }

signals:
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setActive(bool active);

    QPointer<QWindow> m_window;
    bool m_active = false;
};

KeyboardNavigation &keyboardNavigation();

} // namespace duvuzero
