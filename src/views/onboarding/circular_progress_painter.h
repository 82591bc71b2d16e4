#pragma once
// The ring of the onboarding's forward button: a grey track and, from the
// top clockwise, an arc of `progress` x 360 degrees in the brand gradient.
// It repaints only when what it draws changed.
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace duvuzero {

class CircularProgressPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool isDark READ isDark WRITE setIsDark NOTIFY isDarkChanged)
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

public:
    static constexpr qreal strokeWidth = 3.5;

    explicit CircularProgressPainter(QQuickItem *parent = nullptr);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);
    bool isDark() const { return m_isDark; }
    void setIsDark(bool isDark);
    // How often the ring was drawn: a check that equal values cost nothing.
    int paintCount() const { return m_paintCount; }

    void paint(QPainter *painter) override;

signals:
    void progressChanged();
    void isDarkChanged();
    void painted();

private:
    qreal m_progress = 0;
    bool m_isDark = false;
    int m_paintCount = 0;
};

} // namespace duvuzero
