#pragma once
// Shared pieces of the account flow tests: running a flow to its end, a
// recording stand-in for the controller's catalogue refresh, and what the
// message bar and the screen stack showed.
#include "accounts/guest_auth_login_provider.h"
#include "core/lifetime.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"

#include <QList>
#include <QStringList>
#include <QTest>

#include <memory>

namespace duvuzero::testing {

// Starts a flow; `finished()` turns true when it has ended, `ownerGone()`
// when it stopped because its object went while it waited.
class FlowRun {
public:
    explicit FlowRun(QCoro::Task<> task) { [[maybe_unused]] auto running = finish(std::move(task), m_state); }
    bool finished() const { return m_state->done; }
    bool ownerGone() const { return m_state->ownerGone; }

private:
    struct State {
        bool done = false;
        bool ownerGone = false;
    };
    static QCoro::Task<> finish(QCoro::Task<> task, std::shared_ptr<State> state)
    {
        try {
            co_await std::move(task);
        } catch (const OwnerGone &) {
            state->ownerGone = true;
        }
        state->done = true;
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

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
