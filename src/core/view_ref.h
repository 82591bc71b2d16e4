#pragma once
// The screen that asked for an operation. Messages and navigation happen only
// while that screen is still on screen; the pointer is guarded, so a screen
// that was closed and destroyed reads as gone.
#include <QObject>
#include <QPointer>

#include <functional>

namespace duvuzero {

class ViewRef {
public:
    ViewRef() = default;
    ViewRef(QObject *view) : m_view(view) {} // NOLINT: a screen converts implicitly

    // Alive and, as the user interface layer judges, still shown in the window.
    bool isOnScreen() const;
    QObject *object() const { return m_view.data(); }

    // The user interface layer installs the test of "still shown"; without one
    // a living object counts as on screen.
    static void setOnScreenTest(std::function<bool(QObject *)> test);

private:
    QPointer<QObject> m_view;
};

} // namespace duvuzero
