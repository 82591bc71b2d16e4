#pragma once
// The regions Qt Quick's software renderer repaints, frame by frame, read
// from its own debug output while an instance lives: a test sees what a
// change on screen costs in pixels, as the renderer decides it.
#include <QLoggingCategory>
#include <QRect>
#include <QRegularExpression>

#include <vector>

namespace duvuzero::testing {

class RepaintLog {
public:
    RepaintLog()
    {
        s_active = this;
        m_previous = qInstallMessageHandler(&RepaintLog::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.softwarecontext.renderer.debug=true"));
    }
    ~RepaintLog()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    RepaintLog(const RepaintLog &) = delete;
    RepaintLog &operator=(const RepaintLog &) = delete;

    // The bounding box of each frame's repainted region (empty frames left out).
    const std::vector<QRect> &frames() const { return m_frames; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_active && qstrcmp(context.category, "qt.scenegraph.softwarecontext.renderer") == 0) {
            // "render QRegion(x,y wxh) ..." or "render QRegion(size=n, bounds=(x,y wxh) - [...]) ..."
            static const QRegularExpression region(
                QStringLiteral(R"(^render QRegion\((?:size=\d+, bounds=\()?(-?\d+),(-?\d+) (\d+)x(\d+))"));
            const auto match = region.match(message);
            if (match.hasMatch())
                s_active->m_frames.emplace_back(match.captured(1).toInt(), match.captured(2).toInt(),
                                                match.captured(3).toInt(), match.captured(4).toInt());
            return;
        }
        if (s_active && s_active->m_previous)
            s_active->m_previous(type, context, message);
    }

    static inline RepaintLog *s_active = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::vector<QRect> m_frames;
};

} // namespace duvuzero::testing
