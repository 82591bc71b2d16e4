/*
 * Builds and takes down the world of a flow test: the panel starts first so that its address can
 * go into the environment, the settings are reloaded after that, and then the preferences and the
 * clock are installed process-wide. The destructor undoes this and reloads the settings once more.
 */
#include "support/panel_fixture.h"

#include "core/message_bar.h"
#include "core/settings.h"

#include <QFile>
#include <QTest>

namespace duvuzero::testing {

PanelFixture::PanelFixture()
{
    QVERIFY2(panel.start() != 0, "the development panel did not start");
    qputenv("DUVUZERO_PANEL_API_URL", panel.baseUrl().toUtf8());
    Settings::reload();
    preferences = std::make_unique<Preferences>(folder.filePath("preferences.json"),
                                                folder.filePath("data/preferences.key"));
    m_scopedPreferences = std::make_unique<ScopedPreferences>(*preferences);
    m_scopedClock = std::make_unique<ScopedClock>(clock);
}

PanelFixture::~PanelFixture()
{
    customSnackbar().hide(); // its timer lives on this fixture's clock
    // Taken out in the reverse order of their installation, while the clock and preferences they
    // were given still live.
    m_scopedClock.reset();
    m_scopedPreferences.reset();
    panel.stop();
    qunsetenv("DUVUZERO_PANEL_API_URL");
    Settings::reload();
}

QString PanelFixture::signInAsGuest()
{
    const QString token = panel.state().createGuest(QStringLiteral("guest4242@guest.duvuzero.net")).appAccountToken;
    preferences->setString(QStringLiteral("app_account_token"), token);
    return token;
}

QByteArray PanelFixture::storeFileBytes() const
{
    QFile file(preferences->storeFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace duvuzero::testing
