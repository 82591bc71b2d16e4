#pragma once
// A world without a panel: preferences in a temporary folder and a manual
// clock installed as the process-wide one, with helpers for the stored
// connection time.
#include "core/manual_clock.h"
#include "core/preferences.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace duvuzero::testing {

class QuietWorld {
public:
    QuietWorld()
        : preferences(std::make_unique<Preferences>(folder.filePath(QStringLiteral("preferences.json")),
                                                    folder.filePath(QStringLiteral("preferences.key")))),
          m_scopedClock(clock), m_scopedPreferences(*preferences)
    {
        // A fixed, recent wall time so stored times are easy to write.
        clock.setWallTime(std::chrono::system_clock::from_time_t(1765800000)); // 2025-12-15
    }

    // The stored form of the local time `ago` before the clock's now.
    QString storedTimeAgo(std::chrono::milliseconds ago) const
    {
        const auto since = clock.now() - ago;
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(millis.count()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }

    QTemporaryDir folder;
    ManualClock clock;
    std::unique_ptr<Preferences> preferences;

private:
    ScopedClock m_scopedClock;
    ScopedPreferences m_scopedPreferences;
};

} // namespace duvuzero::testing
