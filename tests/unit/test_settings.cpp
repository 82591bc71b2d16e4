/*
 * Expects Settings::load to take a value from its environment variable when one is set to
 * non-empty text, and from the build default otherwise. The fields table joins variable, member
 * and default, and drives both the default and the override test. The environment is shared by the
 * whole process, so the variables are cleared before each test. The last test covers the shared
 * copy behind instance and reload.
 */
#include "core/debug_log.h"
#include "core/settings.h"

#include <QTest>

using namespace duvuzero;

namespace {

// A setting gets default and override coverage by adding one row of this type.
struct Field {
    const char *variable;
    QString Settings::*member;
    const char *buildDefault;
};

// The build defaults arrive from CMake as EXPECTED_<NAME>.
const Field fields[] = {
    {"DUVUZERO_PANEL_API_URL", &Settings::panelApiUrl, EXPECTED_PANEL_API_URL},
    {"DUVUZERO_APP_KEY", &Settings::appKey, EXPECTED_APP_KEY},
    {"DUVUZERO_API_TOKEN", &Settings::apiToken, EXPECTED_API_TOKEN},
    {"DUVUZERO_GUEST_EMAIL_DOMAIN", &Settings::guestEmailDomain, EXPECTED_GUEST_EMAIL_DOMAIN},
    {"DUVUZERO_PANEL_DOMAIN_SUFFIX", &Settings::panelDomainSuffix, EXPECTED_PANEL_DOMAIN_SUFFIX},
    {"DUVUZERO_PUBLIC_RESOLVER_URL", &Settings::publicResolverUrl, EXPECTED_PUBLIC_RESOLVER_URL},
    {"DUVUZERO_ADBLOCK_RESOLVER_URL", &Settings::adblockResolverUrl, EXPECTED_ADBLOCK_RESOLVER_URL},
    {"DUVUZERO_PRIVATE_RESOLVER_ADDRESS", &Settings::privateResolverAddress, EXPECTED_PRIVATE_RESOLVER_ADDRESS},
    {"DUVUZERO_GEOSITE_RULESET_URL", &Settings::geositeRulesetUrl, EXPECTED_GEOSITE_RULESET_URL},
    {"DUVUZERO_GEOIP_RULESET_URL", &Settings::geoipRulesetUrl, EXPECTED_GEOIP_RULESET_URL},
    {"DUVUZERO_WEBSITE_URL", &Settings::websiteUrl, EXPECTED_WEBSITE_URL},
    {"DUVUZERO_PRIVACY_URL", &Settings::privacyUrl, EXPECTED_PRIVACY_URL},
    {"DUVUZERO_ESIM_API_URL", &Settings::esimApiUrl, EXPECTED_ESIM_API_URL},
    {"DUVUZERO_ESIM_CHECKOUT_URL", &Settings::esimCheckoutUrl, EXPECTED_ESIM_CHECKOUT_URL},
    {"DUVUZERO_FLAG_IMAGE_URL", &Settings::flagImageUrl, EXPECTED_FLAG_IMAGE_URL},
    {"DUVUZERO_PLATFORM_NAME", &Settings::platformName, EXPECTED_PLATFORM_NAME},
};

void unsetAll()
{
    for (const Field &field : fields)
        qunsetenv(field.variable);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row, so an override from one row
    // cannot leak into the next.
    void init() { unsetAll(); }
    void cleanupTestCase() { unsetAll(); }

    void defaultsComeFromTheBuild()
    {
        // Has to exist before load runs, or the lines written there would be missed.
        LogCapture log;
        const Settings settings = Settings::load();
        for (const Field &field : fields)
            QCOMPARE(settings.*field.member, QString::fromUtf8(field.buildDefault));
        // A default without the ending slash would make load add one and log it, and the next
        // check would fail.
        QVERIFY(settings.panelApiUrl.endsWith("/api/"));
        QVERIFY(log.lines().isEmpty());
    }

    void environmentOverridesOneSetting_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(fields)); ++i)
            QTest::newRow(fields[i].variable) << i;
    }

    void environmentOverridesOneSetting()
    {
        QFETCH(int, index);
        const Field &overridden = fields[index];
        // Ends in "/" so that the panel URL keeps it as given.
        const QString value = QStringLiteral("override-%1/").arg(index);
        qputenv(overridden.variable, value.toUtf8());

        LogCapture log;
        const Settings settings = Settings::load();
        // Checks the other settings too, so a variable wired to the wrong member shows up.
        for (const Field &field : fields) {
            const QString expected = &field == &overridden ? value : QString::fromUtf8(field.buildDefault);
            QCOMPARE(settings.*field.member, expected);
        }
        QVERIFY(log.mentions(overridden.variable));
        // The value must stay out of the log, since some of these variables hold a key or token.
        QVERIFY(!log.mentions(value));
    }

    void emptyVariableKeepsTheDefault()
    {
        qputenv("DUVUZERO_APP_KEY", "");
        QCOMPARE(Settings::load().appKey, QString::fromUtf8(EXPECTED_APP_KEY));
    }

    void panelUrlEndsInSlash_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");
        // A missing slash is added and logged, while a URL that already ends in one passes
        // unchanged and unlogged.
        QTest::newRow("without slash") << "http://127.0.0.1:8080/api" << "http://127.0.0.1:8080/api/" << true;
        QTest::newRow("with slash") << "http://127.0.0.1:8080/api/" << "http://127.0.0.1:8080/api/" << false;
        QTest::newRow("host only") << "https://panel.example" << "https://panel.example/" << true;
    }

    void panelUrlEndsInSlash()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        qputenv("DUVUZERO_PANEL_API_URL", given.toUtf8());
        LogCapture log;
        QCOMPARE(Settings::load().panelApiUrl, expected);
        QCOMPARE(log.mentions("added one"), logged);
    }

    void processWideSettingsReload()
    {
        qputenv("DUVUZERO_ESIM_API_URL", "http://127.0.0.1:9/esim");
        Settings::reload();
        const Settings &settings = Settings::instance();
        QCOMPARE(settings.esimApiUrl, QString("http://127.0.0.1:9/esim"));
        qunsetenv("DUVUZERO_ESIM_API_URL");
        // The variable is gone but the value stays, because the environment is read on reload and
        // not on access.
        QCOMPARE(Settings::instance().esimApiUrl, QString("http://127.0.0.1:9/esim"));
        Settings::reload();
        // The reference taken before the second reload must show the new value, so reload has to
        // update the same object in place.
        QCOMPARE(settings.esimApiUrl, QString::fromUtf8(EXPECTED_ESIM_API_URL));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
