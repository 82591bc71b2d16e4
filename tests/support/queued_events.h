#pragma once
// Runs what is already queued on the event loop without waiting for
// anything new: posted events and deferred deletions, and for a few rounds
// what those queue in turn. The deterministic point after which a check
// that something did NOT happen covers every step the program had queued.
#include <QCoreApplication>
#include <QEvent>

namespace duvuzero::testing {

inline void runQueuedEvents()
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace duvuzero::testing
