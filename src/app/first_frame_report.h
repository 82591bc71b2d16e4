#pragma once
// Start-up measurement: with DUVUZERO_REPORT_FIRST_FRAME=1 the program prints
// "first-frame ms=<since process start> rss-kb=<resident set>" when its
// window has shown its first frame, and quits. Used by the start-up benchmark.
class QQuickWindow;

namespace duvuzero {

bool firstFrameReportRequested();
// Milliseconds since the kernel started this process (exec and loading included).
long long millisSinceProcessStart();
// VmRSS of this process in kB, or -1 when unknown.
long long residentKb();
void reportFirstFrameAndQuit(QQuickWindow &window);

} // namespace duvuzero
