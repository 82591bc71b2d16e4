#pragma once
// The panel world of PanelFixture (a signed-in installation, the manual
// clock) plus the development eSIM store on its own port, with the eSIM
// settings pointed at the store.
#include "core/settings.h"
#include "esim_store.h"
#include "support/panel_fixture.h"

#include <QTest>

namespace duvuzero::testing {

class EsimFixture {
public:
    EsimFixture()
    {
        QVERIFY2(store.start() != 0, "the development eSIM store did not start");
        qputenv("DUVUZERO_ESIM_API_URL", store.apiUrl().toUtf8());
        qputenv("DUVUZERO_ESIM_CHECKOUT_URL", store.checkoutUrl().toUtf8());
        qputenv("DUVUZERO_FLAG_IMAGE_URL", store.flagImageUrl().toUtf8());
        Settings::reload();
        // Credentials the store must never see.
        guestToken = world.signInAsGuest();
        world.preferences->setString(QStringLiteral("token"), QStringLiteral("access-token-for-the-panel-only"));
    }

    ~EsimFixture()
    {
        store.stop();
        qunsetenv("DUVUZERO_ESIM_API_URL");
        qunsetenv("DUVUZERO_ESIM_CHECKOUT_URL");
        qunsetenv("DUVUZERO_FLAG_IMAGE_URL");
        Settings::reload();
    }

    PanelFixture world;
    devpanel::EsimStore store;
    QString guestToken;
};

} // namespace duvuzero::testing
