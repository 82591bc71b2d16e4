#pragma once
// Shared pieces of the provisioning flow tests: running a provisioning task
// to its end, the catalogue's node addresses, and the panel's request log.
#include "dev_panel.h"
#include "provisioning/provisioning_error.h"

#include <QCoroTask>
#include <QTest>

#include <memory>
#include <optional>

namespace duvuzero::testing {

// How a provisioning task ended: a value, a ProvisioningError's text, or
// (a defect) any other exception.
template <class T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::optional<QString> error;
    std::optional<QString> foreignError;
};

namespace detail {

template <class T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (const ProvisioningError &error) {
        outcome->error = error.message();
    } catch (const std::exception &error) {
        outcome->foreignError = QString::fromUtf8(error.what());
    }
    outcome->done = true;
}

} // namespace detail

// Runs `task` until it ends, on the event loop (the panel answers in real
// time); a call that does not end is a failure of the test.
template <class T>
Outcome<T> finish(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    [[maybe_unused]] auto running = detail::collect(std::move(task), outcome);
    if (!QTest::qWaitFor([&outcome] { return outcome->done; }, 10000))
        QTest::qFail("the call did not end within 10 s", __FILE__, __LINE__);
    return *outcome;
}

struct Node {
    QString ip;
    QString domain;
};

// The first endpoint of the first city of a protocol family's catalogue.
inline Node firstNode(devpanel::DevPanel &panel, const QString &family)
{
    const devpanel::Json &endpoint =
        panel.state().servers(family)->at(0).at("sub_servers").at(0).at("vps_group").at("servers").at(0);
    return {QString::fromStdString(endpoint.at("ip_address").get<std::string>()),
            QString::fromStdString(endpoint.at("domain").get<std::string>())};
}

inline int requestCount(devpanel::DevPanel &panel, const QString &path)
{
    return static_cast<int>(panel.requestsTo("POST", path).size());
}

inline devpanel::Json sentBody(const devpanel::PanelRequest &request)
{
    return devpanel::Json::parse(request.body.toStdString(), nullptr, false);
}

} // namespace duvuzero::testing

// Fails the test unless the outcome ended with a value.
#define VERIFY_SUCCEEDED(outcome)                                                                   \
    do {                                                                                            \
        QVERIFY2((outcome).done, "the task did not end");                                           \
        QVERIFY2(!(outcome).foreignError, qPrintable((outcome).foreignError.value_or(QString())));  \
        QVERIFY2((outcome).value.has_value(), qPrintable((outcome).error.value_or(QString())));     \
    } while (false)

// Fails the test unless the outcome ended with a ProvisioningError of `text`.
#define VERIFY_FAILED_WITH(outcome, text)                                                           \
    do {                                                                                            \
        QVERIFY2((outcome).done, "the task did not end");                                           \
        QVERIFY2(!(outcome).foreignError, qPrintable((outcome).foreignError.value_or(QString())));  \
        QVERIFY2(!(outcome).value.has_value(), "the task succeeded");                               \
        QCOMPARE(*(outcome).error, QString(text));                                                  \
    } while (false)
