#pragma once
// Answers that arrive as a stream the client has to cope with: a body that
// drips in one byte at a time, and a body far larger than any answer should
// be. Written straight to the connection (status line, headers without a
// length, then the body until the connection closes), so the client sees
// every byte as it is sent.
#include "fault_script.h"

#include <functional>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace duvuzero::devpanel {

// Streams the answer of a Drip or Oversize fault on `socket`. `log` gets
// "200 (dripping)" or "200 (oversize)" at the start, then how it ended:
// "answer complete after N bytes" or "closed by the client after N bytes".
void streamAnswer(const Fault &fault, QTcpSocket *socket, std::function<void(const QString &)> log);

} // namespace duvuzero::devpanel
