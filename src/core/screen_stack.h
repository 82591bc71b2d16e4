#pragma once
// The application's screen stack (appNavigatorKey). C++ decides what is shown;
// QML's StackView obeys the signals. Screens are named by their QML type.
#include <QObject>
#include <QStringList>

namespace duvuzero {

class ScreenStack : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString current READ current NOTIFY changed)
    Q_PROPERTY(int depth READ depth NOTIFY changed)

public:
    explicit ScreenStack(QObject *parent = nullptr);

    // Opens `screen` on top; the stack's bottom screen is never opened twice:
    // pushing it replaces the whole stack with it.
    Q_INVOKABLE void push(const QString &screen);
    Q_INVOKABLE void replace(const QString &screen);
    Q_INVOKABLE void replaceAll(const QString &screen);
    Q_INVOKABLE void pop();

    QString current() const { return m_screens.isEmpty() ? QString() : m_screens.last(); }
    int depth() const { return static_cast<int>(m_screens.size()); }
    const QStringList &screens() const { return m_screens; }

signals:
    void pushed(const QString &screen);
    void replaced(const QString &screen);
    void replacedAll(const QString &screen);
    void popped();
    void changed();

private:
    QStringList m_screens;
};

// The one stack of the application; lives as long as the process.
ScreenStack &appNavigatorKey();

} // namespace duvuzero
