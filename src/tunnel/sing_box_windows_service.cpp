// SingBoxWindowsService: its state, its log and the status reports, and the
// start-up check for a sing-box left running.
#include "tunnel/sing_box_windows_service.h"

#include "core/debug_log.h"
#include "tunnel/sing_box_text.h"

#include <QDateTime>

namespace duvuzero {

using singBoxText::boolText;
using singBoxText::errorText;

namespace {

// A flood of output between two trims is cut here, so memory stays bounded.
constexpr int maxHeldLogLines = 5000;

} // namespace

// Does no work of its own: the choice of the tunnel service, the start-up check and the log
// trimming wait for init().
SingBoxWindowsService::SingBoxWindowsService(QObject *parent) : QObject(parent) {}

SingBoxWindowsService::~SingBoxWindowsService()
{
    if (m_outlivesClient && process) {
        // Deleting the handle would kill sing-box; the tunnel stays up and
        // the next start of the client finds it in the process table.
        process->disconnect();
        // QObject's destructor deletes the children after this body has run, so the handle must
        // have lost its parent by then.
        process->setParent(nullptr);
    }
}

// The lambda runs on the first call only, and the flag is set before anyone else can get hold of
// the object.
SingBoxWindowsService &SingBoxWindowsService::instance()
{
    static SingBoxWindowsService *service = [] {
        auto *created = new SingBoxWindowsService;
        created->m_outlivesClient = true;
        return created;
    }();
    return *service;
}

// The tunnel service is settled first because the start-up check asks the service when there is
// one and the process table otherwise. A service already set is kept. Nothing here waits, so the
// work is done by the time the call returns.
QCoro::Task<> SingBoxWindowsService::init()
{
    debugLog(QStringLiteral("Windows SingBox service initialized"));
    if (!m_tunnelService) {
        if (auto client = TunnelServiceClient::forThisClient())
            useTunnelService(std::move(client));
    }
    _checkIfAlreadyRunning();
    m_logTrimTimer = std::make_unique<Timer>(Clock::instance(), logTrimInterval, Timer::Kind::Periodic,
                                             [this] { _trimLogs(); });
    co_return;
}

void SingBoxWindowsService::_addLog(const QString &text)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::instance().now().time_since_epoch());
    const QString time = QDateTime::fromMSecsSinceEpoch(millis.count()).toString(QStringLiteral("HH:mm:ss"));
    logs.append(QLatin1Char('[') + time + QStringLiteral("] ") + text);
    while (logs.size() > maxHeldLogLines)
        logs.removeFirst();
    debugLog(text);
}

void SingBoxWindowsService::_trimLogs()
{
    // With 620 lines the first 120 go; with 500 or fewer nothing is touched, and the count passed
    // to remove() stays positive.
    if (logs.size() > keptLogLines)
        logs.remove(0, logs.size() - keptLogLines);
}

// The callback runs inside this call, before the caller's next step, so state it may read has to
// be set beforehand. The check matters because calling an empty std::function throws.
void SingBoxWindowsService::_notifyStatus(const QString &status, bool connected)
{
    _addLog(QStringLiteral("Status changed: %1 (connected: %2)").arg(status, boolText(connected)));
    if (statusCallback)
        statusCallback(status, connected);
}

// Only forgets: it neither stops the program nor deletes the QProcess. Copies of the record held
// elsewhere stay valid, and a second call changes nothing.
void SingBoxWindowsService::_cleanup()
{
    m_child.reset();
    process = nullptr;
    pid.reset();
    _isRunning = false;
}

// A sing-box found here counts as connected although there is no handle for it, so a later stop()
// goes through the process table or the service.
void SingBoxWindowsService::_checkIfAlreadyRunning()
{
    try {
        const std::vector<qint64> running = runningPrograms();
        if (running.empty()) {
            _isRunning = false;
            _addLog(QStringLiteral("✅ No existing sing-box process detected"));
            _notifyStatus(QStringLiteral("disconnected"), false);
            return;
        }
        _isRunning = true;
        _addLog(QStringLiteral("⚠️  Detected sing-box already running on startup"));
        _addLog(QStringLiteral("⚠️  No process handle available - will kill on disconnect"));
        _notifyStatus(QStringLiteral("connected"), true);
        // The table may list several processes; the first is kept for the log lines, while a stop
        // through the table acts on the whole table.
        pid = running.front();
        _addLog(QStringLiteral("📍 Found existing PID: %1").arg(*pid));
        // Signals from the service are ignored while there is no record marked as its own, so one
        // is made for the program already running.
        if (m_tunnelService)
            followServiceProgram();
    } catch (const std::runtime_error &error) {
        _addLog(QStringLiteral("❌ Error checking for existing process: %1").arg(errorText(error)));
        debugLog(QStringLiteral("Error checking for existing sing-box process: %1").arg(errorText(error)));
        _isRunning = false;
        _notifyStatus(QStringLiteral("disconnected"), false);
    }
}

// Corrects the flag without calling the status callback. If _isRunning is true and nothing is
// found, the change is logged, the handle and pid are forgotten and the answer is false. When the
// lookup fails, the last known value is returned unchanged.
bool SingBoxWindowsService::checkIsActuallyRunning()
{
    try {
        const bool actual = !runningPrograms().empty();
        if (actual != _isRunning) {
            _addLog(QStringLiteral("🔄 State sync: _isRunning=%1, actual=%2").arg(boolText(_isRunning), boolText(actual)));
            _isRunning = actual;
            if (!actual)
                _cleanup();
        }
        return actual;
    } catch (const std::runtime_error &error) {
        _addLog(QStringLiteral("❌ Error checking actual running status: %1").arg(errorText(error)));
        return _isRunning;
    }
}

} // namespace duvuzero
