#pragma once
// A fresh world for a flow test: preferences in a temporary folder, the
// development panel on a free loopback port with the settings pointed at it,
// and a manual clock installed as the process-wide one.
#include "core/manual_clock.h"
#include "core/preferences.h"
#include "dev_panel.h"

#include <QTemporaryDir>

#include <memory>

namespace duvuzero::testing {

class PanelFixture {
public:
    PanelFixture();
    ~PanelFixture();

    ManualClock clock;
    devpanel::DevPanel panel;
    QTemporaryDir folder;
    std::unique_ptr<Preferences> preferences;

    // A guest account on the panel whose token the installation holds.
    QString signInAsGuest();
    // The raw bytes of the preferences file on disk.
    QByteArray storeFileBytes() const;

private:
    std::unique_ptr<ScopedClock> m_scopedClock;
    std::unique_ptr<ScopedPreferences> m_scopedPreferences;
};

// A stored preference, or "<absent>".
inline QString stored(const QString &key)
{
    return Preferences::instance().getString(key).value_or(QStringLiteral("<absent>"));
}

// How many catalogue requests the panel has answered.
inline int catalogueRequests(PanelFixture &world)
{
    return static_cast<int>(world.panel.requestsTo("GET", QStringLiteral("servers")).size());
}

} // namespace duvuzero::testing
