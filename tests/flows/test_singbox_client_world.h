#pragma once
// The client's sing-box road, real from the controller down: the controller,
// facade and process manager, provisioning against the development panel
// in-process, the stand-in as the unpacked sing-box, on the real clock.
// Waits on real processes are generous (up to a minute), so a loaded
// machine makes them slower, never failed.
//
// The target defines FAKE_SINGBOX_EXECUTABLE (the built stand-in).
#include "connection/connect_time.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "panel/api_services.h"
#include "support/singbox_stand_in.h"
#include "test_singbox_support.h"

namespace duvuzero::testing {

class SingboxClientWorld {
public:
    SingboxClientWorld()
    {
        panelStarted = panel.start() != 0;
        standIn.setVariable("DUVUZERO_PANEL_API_URL", panel.baseUrl());
        Settings::reload();
        preferences = std::make_unique<Preferences>(standIn.folder.filePath("config/preferences.json"),
                                                    standIn.folder.filePath("data/preferences.key"));
        scopedPreferences = std::make_unique<ScopedPreferences>(*preferences);
        token = panel.state().createGuest(QStringLiteral("guest7@guest.duvuzero.net")).appAccountToken;
        preferences->setString(QStringLiteral("app_account_token"), token);
        QObject::connect(&vpn, &VpnProvider::changed, &vpn, [this] {
            const QString state = name(vpn.vpnState());
            if (states.isEmpty() || states.last() != state)
                states.append(state);
        });
    }

    ~SingboxClientWorld()
    {
        // A start still on its way (its pauses and its half-second settle)
        // would resume after this world: it ends first.
        if (!SingboxStandIn::waitUntil([this] { return !startRunning(); })) {
            if (QTest::currentTestFunction())
                QTest::qFail("a sing-box start did not end", __FILE__, __LINE__);
            else
                qWarning("a sing-box start did not end");
        }
        customSnackbar().hide();
        scopedPreferences.reset();
        panel.stop();
        qunsetenv("DUVUZERO_PANEL_API_URL");
        Settings::reload();
    }

    // The sing-box steps of start-up, the restore of a tunnel left running,
    // then the catalogue of `protocol`.
    // False when the panel or the catalogue is missing.
    bool startUp(Protocols protocol = Protocols::vless)
    {
        vpn.initSingbox();
        QCoro::waitFor(vpn.checkAndRestoreTimer());
        vpn.protocol = protocol;
        ApiServices::resetFetchSpacing();
        QCoro::waitFor(vpn.getServersPlease(true));
        return panelStarted && !vpn.servers.empty();
    }

    // A tap on the connect button; taps are never closer than the debounce.
    void toggle()
    {
        vpn.lastToggleAt.reset();
        QCoro::waitFor(vpn.toggleVpn(ViewRef(&screen)));
    }

    // A start of sing-box is on its way: the process manager's last "Starting"
    // has not yet been followed by its last word, "connected" or "error".
    bool startRunning() const
    {
        const QStringList &lines = log.lines();
        const qsizetype started = lines.lastIndexOf(QStringLiteral("🚀 Starting sing-box on Linux..."));
        const qsizetype ended = std::max(lines.lastIndexOf(QStringLiteral("Status changed: connected (connected: true)")),
                                         lines.lastIndexOf(QStringLiteral("Status changed: error (connected: false)")));
        return started > ended;
    }

    bool stateIs(DuvuzEroStates state)
    {
        return SingboxStandIn::waitUntil([&] { return vpn.vpnState() == state; });
    }
    bool logSays(const QString &line)
    {
        return SingboxStandIn::waitUntil([&] { return log.contains(line); });
    }
    // The stand-in of this start runs and has written its record.
    bool standInUp()
    {
        return SingboxStandIn::waitUntil([&] {
            const Json record = standIn.record();
            return record.is_object() && standIn.running() == std::vector<qint64>{record["pid"].get<qint64>()};
        });
    }

    SingboxStandIn standIn;
    LogCapture log;
    bool panelStarted = false;
    devpanel::DevPanel panel;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ScopedPreferences> scopedPreferences;
    QString token;
    SingBoxWindowsService service;
    NetworkSingbox facade{service};
    SingboxFlowProvider vpn{facade};
    QObject screen;
    QStringList states;
};

} // namespace duvuzero::testing
