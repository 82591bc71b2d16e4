#pragma once
// A request of the test's own to a local server (the development panel or
// eSIM store), through the client's network access manager, waited for
// until answered. The point after which a request the client had started
// before it has had its chance to arrive: both queue on the same manager,
// and the loopback server takes them as they come. The server lists it
// under the path "roundTrip".
#include "support/network_idle.h"

#include <QNetworkRequest>
#include <QTest>
#include <QUrl>

#include <memory>

namespace duvuzero::testing {

[[nodiscard]] inline bool roundTrip(const QString &baseUrl)
{
    const std::unique_ptr<QNetworkReply> reply(
        networkAccess().get(QNetworkRequest(QUrl(baseUrl + QStringLiteral("roundTrip")))));
    return QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
}

} // namespace duvuzero::testing
