#pragma once
// The shared message bar: one bar at a time. A new message hides the shown one
// at once and stays for its full two seconds. QML renders the current message.
// A bar belongs to the view that showed it and goes as soon as that view
// leaves the screen (hidden, taken out of the window or destroyed), so it is
// not kept when the user moves on; a bar shown for the frame (a view that is
// no screen item, such as the screen stack) stays its two seconds. The user
// interface layer may name a screen that takes the bar over when its view
// leaves (the screen an operation navigated to along with its bar).
#include "core/clock.h"
#include "core/view_ref.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace duvuzero {

// Background colours; the colour carries the meaning. Each is deep enough
// for the bar's white title and text to read at 4.5:1 or more (WCAG AA).
namespace barColors {
inline const QString red = QStringLiteral("#C62828");       // errors
inline const QString accentRed = QStringLiteral("#D50000"); // failed connections
inline const QString orange = QStringLiteral("#C2410C");    // warnings, validation
inline const QString green = QStringLiteral("#2E7D32");     // success
} // namespace barColors

// Material icon names used by the bars.
namespace barIcons {
inline const QString error = QStringLiteral("error_outline");
inline const QString warning = QStringLiteral("warning_amber");
inline const QString success = QStringLiteral("check_circle");
inline const QString successOutline = QStringLiteral("check_circle_outline");
inline const QString info = QStringLiteral("info_outline");
} // namespace barIcons

class MessageBar : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString color READ color NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)

public:
    static constexpr Millis shownFor{2000};

    explicit MessageBar(QObject *parent = nullptr);
    ~MessageBar() override;

    // Shows the bar over `view`, only while that view is on screen.
    void showCustomSnackBar(const ViewRef &view, const QString &icon, const QString &title,
                            const QString &text, const QString &color, Millis duration = shownFor);
    Q_INVOKABLE void hide();

    // Asked when the bar's view leaves the screen: a view on screen that it
    // answers takes the bar over for the rest of its time; nothing (or no
    // test installed) hides the bar.
    using Landing = std::function<QObject *()>;
    void setLanding(Landing landing) { m_landing = std::move(landing); }

    bool shown() const { return m_shown; }
    QString icon() const { return m_icon; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }
    QString color() const { return m_color; }
    // Counts the bars shown, so the view can restart its entrance for each.
    int serial() const { return m_serial; }

signals:
    void changed();

private slots:
    void ownerMayHaveLeft();

private:
    void watchOwner(QObject *owner);
    void unwatchOwner();
    // The view left: the bar moves to the landing view, or goes.
    void ownerLeft();

    QPointer<QObject> m_owner;
    QList<QMetaObject::Connection> m_ownerWatch;
    bool m_shown = false;
    QString m_icon, m_title, m_text, m_color;
    int m_serial = 0;
    std::unique_ptr<Timer> m_hideTimer;
    Landing m_landing;
};

// The bar every screen shares; lives as long as the process.
MessageBar &customSnackbar();

} // namespace duvuzero
