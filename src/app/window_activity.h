#pragma once
// Whether the window can be seen: shown, not minimized and exposed. Endless
// animations (the connect button's pulse, spinners) run only while it can,
// so a hidden or minimized client costs next to nothing.
#include <QObject>
#include <QPointer>
#include <QWindow>

namespace duvuzero {

class WindowActivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool seen READ seen NOTIFY seenChanged)

public:
    using QObject::QObject;

    void watch(QWindow *window);
    bool seen() const { return m_seen; }

signals:
    void seenChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QPointer<QWindow> m_window;
    bool m_seen = true;
};

WindowActivity &windowActivity();

} // namespace duvuzero
