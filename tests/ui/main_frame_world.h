#pragma once
// A returning user's main frame on the real QML offscreen, against the
// development panel, with the sing-box stand-in as the back-end and the
// development eSIM store serving the location pictures (so they load over
// http without leaving the machine). Waits move the manual clock on.
#include "app/start_up.h"
#include "core/message_bar.h"
#include "esim_store.h"
#include "panel/api_services.h"
#include "screen_waits.h"
#include "support/network_idle.h"
#include "support/panel_fixture.h"
#include "support/singbox_stand_in.h"
#include "ui_support.h"

#include <QTest>

#include <functional>
#include <memory>

namespace duvuzero::testing {

class MainFrameWorld {
public:
    MainFrameWorld()
    {
        // The stand-in's asset folder also offers the build's fonts and artwork.
        const QDir built(builtAssets);
        for (const QString &entry : built.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry != QLatin1String("singbox"))
                QFile::link(built.filePath(entry), standIn.folder.filePath(QStringLiteral("assets/") + entry));
        }
        // The variables the client sets for sing-box (the stand-in checks them).
        standIn.setVariable("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", QStringLiteral("true"));
        standIn.setVariable("ENABLE_DEPRECATED_TUN_ADDRESS_X", QStringLiteral("true"));
        pictures.start();
        world = std::make_unique<PanelFixture>();
        ApiServices::resetFetchSpacing();
        world->signInAsGuest();
        world->preferences->setBool(QStringLiteral("user_consent_accepted"), true);
        // Every location shows the store's flag picture of its country code.
        for (const QString &family : {devpanel::vlessVmessFamily, devpanel::wgOpenvpnFamily}) {
            editCatalogue(family, [this](Json &servers) {
                for (Json &server : servers) {
                    const std::string image = server.value("image", std::string());
                    const std::string code = image.substr(image.rfind('/') + 1);
                    server["image"] = (pictures.flagImageUrl() + toQString(code)).toStdString();
                }
            });
        }
    }

    ~MainFrameWorld()
    {
        stopTunnel();
        // Requests the last moves of the clock started (the guest refresh)
        // end before the objects that wait for them go.
        endOpenRequests();
        customSnackbar().hide();
        frame.reset();
        world.reset();
        pictures.stop();
    }

    // The sing-box back-end lives as long as the process: a tunnel a test
    // brought up is taken down through the client, so the next test finds
    // the back-end idle.
    void stopTunnel()
    {
        if (!frame || !frame->window)
            return;
        VpnProvider &controller = vpn();
        if (controller.vpnState() == DuvuzEroStates::disconnected && !controller.isConnecting
            && standIn.running().empty())
            return;
        // A connect still on its way ends first: with the tunnel up, or down.
        if (!waitFor([&] {
                return !controller.isConnecting
                    && (controller.vpnState() == DuvuzEroStates::disconnected || !standIn.running().empty());
            }))
            QTest::qFail("the connect flow did not come to an end", __FILE__, __LINE__);
        for (int attempt = 0; attempt < 3 && !standIn.running().empty(); ++attempt) {
            // Past the toggle's debounce, then one whole disconnect.
            world->clock.advance(std::chrono::milliseconds(1100));
            bool done = false;
            auto task = runToggle(controller, &done);
            if (!waitFor([&] { return done; }))
                QTest::qFail("the disconnect did not end", __FILE__, __LINE__);
        }
    }

    static QCoro::Task<> runToggle(VpnProvider &controller, bool *done)
    {
        co_await controller.toggleVpn(ViewRef());
        *done = true;
    }

    // Changes the panel's catalogue of a family before or between fetches.
    void editCatalogue(const QString &family, const std::function<void(Json &)> &edit)
    {
        Json servers = *world->panel.state().servers(family);
        edit(servers);
        world->panel.state().setServers(family, servers);
    }

    // A tunnel left running by an earlier run: the frame starts connected.
    bool leaveTunnelRunning()
    {
        standIn.startLeftover(acceptedConfig());
        if (!SingboxStandIn::waitUntil([&] { return !standIn.running().empty(); }))
            return false;
        world->preferences->setString(QStringLiteral("connectTime"), QStringLiteral("2026-01-01 10:00:00.000"));
        world->preferences->setString(QStringLiteral("connectedProtocol"), QStringLiteral("vless"));
        return true;
    }

    // Starts the program and waits for Home with its catalogue loaded.
    QQuickWindow *start(bool dark = false)
    {
        if (dark)
            world->preferences->setBool(QStringLiteral("darkMode"), true);
        frame = startApplication();
        if (!frame->window || !QTest::qWaitForWindowExposed(frame->window))
            return nullptr;
        if (!waitForScreen(QStringLiteral("homeScreen")) || !waitFor([&] { return !vpn().isLoadingServers; }))
            return nullptr;
        return frame->window;
    }

    // The configuration text the running stand-in was given (empty unless
    // exactly one runs and it recorded its start).
    QString recordedConfig()
    {
        const auto isRunningOne = [&] {
            const auto running = standIn.running();
            const Json record = standIn.record();
            return running.size() == 1 && record.is_object() && record.value("pid", qint64(0)) == running.front();
        };
        if (!SingboxStandIn::waitUntil(isRunningOne, 10000))
            return {};
        return jsonText(standIn.record().value("config", Json()));
    }

    VpnProvider &vpn() { return *frame->vpnProvider; }
    QQuickWindow *window() { return frame->window; }
    QQuickItem *item(const QString &name) { return findVisible(frame->window, name); }

    // Processes events and moves the manual clock on until `done` holds.
    [[nodiscard]] bool waitFor(const std::function<bool()> &done, int limitMs = 20000)
    {
        return QTest::qWaitFor([&] {
            world->clock.advance(std::chrono::milliseconds(100));
            return done();
        }, limitMs);
    }

    // Waits until the screen is shown and at rest.
    [[nodiscard]] bool waitForScreen(const QString &objectName)
    {
        return waitFor([&] { return item(objectName) != nullptr && screenAtRest(frame->window); });
    }

    void tapItem(const QString &name) { tap(frame->window, item(name)); }

    // Waits for slides, the theme's blend and picture loads to end, then saves the window.
    void shoot(const QString &name) { testing::shoot(*frame, name); }
    void switchTheme() { testing::switchTheme(*frame); }

    // Read before the stand-in points the variable at its own folder.
    const QString builtAssets = qEnvironmentVariable("DUVUZERO_ASSETS_DIR");
    SingboxStandIn standIn;
    devpanel::EsimStore pictures;
    std::unique_ptr<PanelFixture> world;
    std::unique_ptr<AppFrame> frame;
};

} // namespace duvuzero::testing
