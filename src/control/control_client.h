#pragma once
// The asking side of the control socket, blocking: duvuzero-ctl and a second
// start of the client send one request and read one answer. It talks only to
// a server of its own user.
#include "control/control_protocol.h"

#include <QString>

namespace duvuzero {

enum class ControlCallEnd {
    answered,  // `reply` holds the answer
    noClient,  // nobody listens (or the socket is not this user's)
    noAnswer,  // connected, but no whole answer in time
    badAnswer, // an answer that is not one JSON object of bounded size
};

struct ControlCallResult {
    ControlCallEnd end = ControlCallEnd::noClient;
    Json reply;
    QString detail;
};

struct ControlCallTimes {
    int connectMs = 1000; // keep trying to connect this long (a client still starting)
    int answerMs = 5000;  // then wait this long for the answer
};

ControlCallResult callControl(const QString &socketPath, const ControlRequest &request, ControlCallTimes times = {});

} // namespace duvuzero
