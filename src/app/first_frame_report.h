#pragma once
// Start-up measurement: with DUVUZERO_REPORT_FIRST_FRAME=1 the program prints
// "first-frame ms=<since process start> rss-kb=<resident set>" when its
// window has shown its first frame, and quits; with DUVUZERO_REPORT_FIRST_FRAME=home
// it waits for the first frame that shows the main frame (Home). Used by the
// start-up benchmarks.
class QQuickWindow;

namespace duvuzero {

bool firstFrameReportRequested();
// The report waits for the main frame instead of the first frame of all.
bool homeFrameReportRequested();
// Milliseconds since the kernel started this process (exec and loading included).
long long millisSinceProcessStart();
// VmRSS of this process in kB, or -1 when unknown.
long long residentKb();
void reportFirstFrameAndQuit(QQuickWindow &window);
// Reports the first frame drawn after the screen stack shows the main frame
// (home_frame_report.cpp: it needs the screen stack, the bare window does not).
void reportHomeFrameAndQuit(QQuickWindow &window);

} // namespace duvuzero
