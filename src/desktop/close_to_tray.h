#pragma once
// Closing the window while the client has a tray hides the window instead:
// the client, and any tunnel, keep running there. The first time, the tray
// tells the user so (once per installation). Without a tray the close goes
// ahead and ends the client; the tunnel stays up either way.
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

namespace duvuzero {

class CloseToTray : public QObject {
    Q_OBJECT

public:
    struct Tray {
        std::function<bool()> present;
        std::function<void(const QString &title, const QString &text)> showMessage;
    };

    CloseToTray(QWindow &window, Tray tray, QObject *parent = nullptr);

    static QString messageTitle();
    static QString messageText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    Tray m_tray;
};

} // namespace duvuzero
