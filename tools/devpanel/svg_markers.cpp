/*
 * Works on the SVG as text, with regular expressions and no document tree. expandMarkers first
 * collects the content of the markers it can handle, keyed by id. It then goes through the paths
 * that name a marker, has corners() turn each path's "d" data into absolute points, and writes one
 * translated and scaled group per marked point right behind the path. The text between matches is
 * copied through in order.
 */
#include "svg_markers.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace duvuzero::devpanel {

namespace {

QString attribute(const QString &attributes, const QString &name)
{
    // The name must follow a space or the start, so asking for "d" does not match the end of "id".
    // A missing attribute and an empty one both give an empty string.
    const QRegularExpression pattern(QStringLiteral("(?:^|\\s)%1=\"([^\"]*)\"").arg(QRegularExpression::escape(name)));
    return pattern.match(attributes).captured(1);
}

// The corners of a path of straight segments, in order; nothing when the
// path has another kind of segment.
std::optional<QList<QPointF>> corners(const QString &data)
{
    // Picks out command letters and numbers and passes over whatever separates them. Numbers may
    // touch: "10-5" gives 10 and -5, "1.5.5" gives 1.5 and .5.
    static const QRegularExpression token(QStringLiteral("([MmLlHhVvZz])|([-+]?(?:\\d*\\.\\d+|\\d+\\.?)(?:[eE][-+]?\\d+)?)"));
    static const QRegularExpression other(QStringLiteral("[AaCcQqSsTt]"));
    // Curves and arcs are refused before any reading, since the token pattern would skip their
    // letters and take their numbers for pairs of the previous command.
    if (other.match(data).hasMatch())
        return std::nullopt;
    QList<QString> tokens;
    for (auto it = token.globalMatch(data); it.hasNext();)
        tokens.append(it.next().captured(0));

    QList<QPointF> points;
    QPointF at, start;
    QChar command;
    // A command stays in force until the next letter, so repeated numbers reuse it. "M0 0h10v5z"
    // gives (0,0), (10,0), (10,5) and (0,0) again.
    for (qsizetype i = 0; i < tokens.size();) {
        if (tokens[i].front().isLetter()) {
            command = tokens[i++].front();
            if (command.toLower() == QLatin1Char('z')) {
                at = start;
                points.append(at);
                continue;
            }
        }
        if (command.isNull())
            return std::nullopt;
        const bool relative = command.isLower();
        const QChar kind = command.toLower();
        auto number = [&](qreal &value) {
            // Running out of numbers, or meeting a letter where one is due, makes the whole path
            // unusable rather than giving a half-read point.
            if (i >= tokens.size() || tokens[i].front().isLetter())
                return false;
            value = tokens[i++].toDouble();
            return true;
        };
        qreal x = 0, y = 0;
        if (kind == QLatin1Char('h')) {
            if (!number(x))
                return std::nullopt;
            at.setX(relative ? at.x() + x : x);
        } else if (kind == QLatin1Char('v')) {
            if (!number(y))
                return std::nullopt;
            at.setY(relative ? at.y() + y : y);
        } else {
            if (!number(x) || !number(y))
                return std::nullopt;
            at = relative ? at + QPointF(x, y) : QPointF(x, y);
            if (kind == QLatin1Char('m')) {
                // Kept so that a later z can return to the first corner of this part of the path.
                start = at;
                // Further pairs after a move are lines.
                command = relative ? QLatin1Char('l') : QLatin1Char('L');
            }
        }
        points.append(at);
    }
    return points;
}

} // namespace

QByteArray expandMarkers(const QByteArray &svg)
{
    QString text = QString::fromUtf8(svg);
    static const QRegularExpression markerElement(QStringLiteral("<marker\\b([^>]*)>(.*?)</marker>"),
                                                  QRegularExpression::DotMatchesEverythingOption);
    QHash<QString, QString> markers;  // id -> content
    for (auto it = markerElement.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const QString attributes = match.captured(1);
        // Each of these attributes would shift, resize or turn the content, which the translate
        // and scale written below do not reproduce.
        const bool plain = attribute(attributes, QStringLiteral("refX")).isEmpty()
            && attribute(attributes, QStringLiteral("refY")).isEmpty()
            && attribute(attributes, QStringLiteral("viewBox")).isEmpty()
            && attribute(attributes, QStringLiteral("orient")).isEmpty();
        if (plain)
            markers.insert(attribute(attributes, QStringLiteral("id")), match.captured(2));
    }
    if (markers.isEmpty())
        return svg;

    static const QRegularExpression markedPath(QStringLiteral("<path\\b([^>]*\\bmarker-(?:start|mid|end)=[^>]*)/>"));
    QString result;
    qsizetype copied = 0;
    for (auto it = markedPath.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const QString attributes = match.captured(1);
        const std::optional<QList<QPointF>> points = corners(attribute(attributes, QStringLiteral("d")));
        // Skipping leaves `copied` where it is, so this path goes out unchanged with the next
        // stretch of text.
        if (!points || points->size() < 2)
            continue;
        // Markers scale with the stroke width (1 when none is given).
        const QString strokeWidth = attribute(attributes, QStringLiteral("stroke-width"));
        const qreal scale = strokeWidth.isEmpty() ? 1.0 : strokeWidth.toDouble();
        QString placed;
        auto place = [&](const QString &property, qsizetype from, qsizetype to) {
            static const QRegularExpression reference(QStringLiteral("^url\\(#([^)]+)\\)$"));
            const QString id = reference.match(attribute(attributes, property)).captured(1);
            if (!markers.contains(id))
                return;
            // The range is half open. With five points the start marker takes 0, the mid markers 1
            // to 3 and the end marker 4; with two points the mid range is empty.
            for (qsizetype n = from; n < to; ++n) {
                // The marker's content is filled in last, so a "%1" inside it is not taken for a
                // placeholder.
                placed += QStringLiteral("<g transform=\"translate(%1 %2) scale(%3)\">%4</g>")
                              .arg((*points)[n].x()).arg((*points)[n].y()).arg(scale).arg(markers.value(id));
            }
        };
        place(QStringLiteral("marker-start"), 0, 1);
        place(QStringLiteral("marker-mid"), 1, points->size() - 1);
        place(QStringLiteral("marker-end"), points->size() - 1, points->size());
        // The copies come after the path because SVG paints in document order, which puts them on
        // top of its line.
        result += text.mid(copied, match.capturedEnd() - copied) + placed;
        copied = match.capturedEnd();
    }
    result += text.mid(copied);
    return result.toUtf8();
}

} // namespace duvuzero::devpanel
