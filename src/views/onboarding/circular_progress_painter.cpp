/*
 * Paints a progress ring: first the full track, then the gradient arc over it. The setters store a
 * value, signal it and request a repaint, but return early when nothing changed, and paint()
 * counts its runs.
 */
#include "views/onboarding/circular_progress_painter.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace duvuzero {

CircularProgressPainter::CircularProgressPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CircularProgressPainter::setProgress(qreal progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    // A fuzzy comparison is relative and does not work against zero, so both sides are shifted by
    // one.
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    m_progress = progress;
    emit progressChanged();
    update();
}

void CircularProgressPainter::setIsDark(bool isDark)
{
    if (isDark == m_isDark)
        return;
    m_isDark = isDark;
    emit isDarkChanged();
    update();
}

void CircularProgressPainter::paint(QPainter *painter)
{
    ++m_paintCount;
    const qreal side = std::min(width(), height());
    // The pen straddles the line, so the radius shrinks by half a stroke to keep the ring inside.
    // A side of 56 gives radius 26.25 and a rectangle from 1.75 to 54.25.
    const qreal radius = side / 2 - strokeWidth / 2;
    const QRectF circle(side / 2 - radius, side / 2 - radius, 2 * radius, 2 * radius);
    painter->setRenderHint(QPainter::Antialiasing);

    QPen track(m_isDark ? QColor(0x42, 0x42, 0x42) : QColor(0xE0, 0xE0, 0xE0), strokeWidth);
    track.setCapStyle(Qt::RoundCap);
    painter->setPen(track);
    painter->drawEllipse(circle);

    if (m_progress > 0) {
        QLinearGradient brand(0, 0, side, 0);
        brand.setColorAt(0, QColor(0x00, 0xB4, 0xDB));
        brand.setColorAt(1, QColor(0x8E, 0x08, 0xFC));
        QPen arc(QBrush(brand), strokeWidth);
        arc.setCapStyle(Qt::RoundCap);
        painter->setPen(arc);
        // Qt counts angles in 1/16 degree, counter-clockwise from three o'clock:
        // start at twelve o'clock and sweep clockwise (a negative span).
        const int span = -static_cast<int>(m_progress * 360 * 16);
        // A full ring is drawn as a closed ellipse. Below that, progress 0.25 gives a span of
        // -1440, a quarter turn clockwise.
        if (m_progress >= 1)
            painter->drawEllipse(circle);
        else
            painter->drawArc(circle, 90 * 16, span);
    }
    emit painted();
}

} // namespace duvuzero
