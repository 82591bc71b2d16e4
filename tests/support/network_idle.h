#pragma once
// The client's open requests: every panel and store request goes through
// the process-wide network access manager, whose children are its replies
// until the event loop deletes them.
#include "panel/network.h"
#include "support/queued_events.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

namespace duvuzero::testing {

inline bool networkBusy()
{
    const auto replies = networkAccess().findChildren<QNetworkReply *>();
    return std::any_of(replies.begin(), replies.end(), [](QNetworkReply *reply) { return !reply->isFinished(); });
}

// Ends the requests still open before the objects that wait for them go:
// each is aborted, and the flows they resume run to their ends while their
// objects still live (a few rounds, for a flow that asks again).
inline void endOpenRequests()
{
    for (int round = 0; round < 10 && networkBusy(); ++round) {
        for (QNetworkReply *reply : networkAccess().findChildren<QNetworkReply *>()) {
            if (!reply->isFinished())
                reply->abort();
        }
        runQueuedEvents();
    }
}

} // namespace duvuzero::testing
