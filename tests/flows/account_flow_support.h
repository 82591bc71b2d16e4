#pragma once
// Shared pieces of the account flow tests: running a flow to its end, a
// recording stand-in for the controller's catalogue refresh, and what the
// message bar and the screen stack showed.
#include "accounts/guest_auth_login_provider.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
#include "support/flow_run.h"

#include <QList>
#include <QStringList>
#include <QTest>

#include <memory>

namespace duvuzero::testing {

// Runs a flow and waits (real time, for the panel's answers) until it ended.
#define RUN_FLOW(task)                                                    \
    do {                                                                  \
        ::duvuzero::testing::FlowRun flowRun_(task);                      \
        QTRY_VERIFY_WITH_TIMEOUT(flowRun_.finished(), 10000);             \
    } while (false)

// Stands in for the controller's catalogue refresh and records its calls,
// with the provider's loading flag at the moment of each call.
struct CatalogueCalls {
    QList<bool> forceRefresh;
    QList<bool> loadingDuringCall;

    void install(GuestAuthLoginProvider &provider)
    {
        provider.setCatalogueRefresh([this, &provider](bool force) {
            forceRefresh.append(force);
            loadingDuringCall.append(provider.isLoading());
            return finishedTask();
        });
    }

private:
    static QCoro::Task<> finishedTask() { co_return; }
};

// The bars shown since construction and the screen stack, from a known start.
// Declare it after the PanelFixture: the bar's hide timer runs on the
// fixture's clock, so the bar is hidden before that clock goes.
struct ScreenWatch {
    int barSerialAtStart = customSnackbar().serial();

    ScreenWatch()
    {
        customSnackbar().hide();
        appNavigatorKey().replaceAll(QStringLiteral("OnboardingScreen"));
    }

    ~ScreenWatch() { customSnackbar().hide(); }
    ScreenWatch(const ScreenWatch &) = delete;
    ScreenWatch &operator=(const ScreenWatch &) = delete;

    int barsShown() const { return customSnackbar().serial() - barSerialAtStart; }
    QStringList screens() const { return appNavigatorKey().screens(); }
};

} // namespace duvuzero::testing
