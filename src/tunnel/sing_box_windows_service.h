#pragma once
// The owner of the sing-box child process: unpacks the executable from the
// asset folder on first use, writes each configuration to a new owner-only
// file, starts sing-box with it, relays its output to the log, notices its
// exit, stops it (through the process handle, else through the process
// table) and tells its observer every change of status. Never raises: it
// answers true/false and reports "error" or "disconnected".
//
// One class, one file per concern: state, log and status reports in
// sing_box_windows_service.cpp; placing the program and the configuration in
// sing_box_files.cpp; launching and relaying output in sing_box_launch.cpp;
// exits in sing_box_exit.cpp; stopping in sing_box_stop.cpp; the same
// through the privileged tunnel service in sing_box_through_service.cpp.
#include "core/clock.h"
#include "core/lifetime.h"
#include "core/singbox_version.h"
#include "platform/process_table.h"
#include "tunnel/singbox_wait.h"
#include "tunnel/tunnel_service_client.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace duvuzero {

class SingBoxWindowsService : public QObject {
    Q_OBJECT

public:
    using StatusCallback = std::function<void(const QString &status, bool connected)>;

    // Lines kept in `logs` after each trim, and how often trimming runs.
    static constexpr int keptLogLines = 500;
    static constexpr Millis logTrimInterval{30000};

    explicit SingBoxWindowsService(QObject *parent = nullptr);
    ~SingBoxWindowsService() override;

    // The process-wide service.
    static SingBoxWindowsService &instance();

    // "{data}/DUVUZERO/SingBox/sing-box" and "{data}/VostuVPN/SingBox", {data}
    // being the client's data folder (core/app_folders.h).
    static QString executableFile();
    static QString configFolder();
    // The asset the executable is unpacked from.
    static QString executableAsset() { return QStringLiteral("singbox/sing-box"); }

    // Logs, chooses the tunnel service when this client should go through
    // it, runs the start-up check, then starts the log trimming.
    QCoro::Task<> init();
    QCoro::Task<bool> startWithJson(QString config);
    QCoro::Task<bool> stop();
    // Whether our sing-box is in the process table; re-syncs `_isRunning`.
    bool checkIsActuallyRunning();
    bool validateConfig(const QString &text);

    std::optional<QString> _saveConfigToFile(const QString &text);
    std::optional<QString> _getSingBoxPath();
    void _checkIfAlreadyRunning();
    void _notifyStatus(const QString &status, bool connected);
    void _addLog(const QString &text);
    void _cleanup();
    // Keeps the newest keptLogLines lines.
    void _trimLogs();

    // The table of our own sing-box processes; `procRoot` points elsewhere in tests.
    ProcessTable processTable() const { return ProcessTable(executableFile(), procRoot); }

    QPointer<QProcess> process;
    // The release of the sing-box found for the last start ("1.13.2"), on
    // either path; empty before one was found.
    QString foundVersion;
    // Why the last start was refused, as the bar says it (sing_box_refusal.h);
    // empty when it was not refused.
    QString lastRefusal;
    // The refused start's sing-box complained of missing privileges (the
    // permission callback has told of it).
    bool lastRefusalPermission = false;
    bool _isRunning = false;
    std::optional<qint64> pid;
    QStringList logs;
    StatusCallback statusCallback;
    // Told when a sing-box that just started exits after complaining about
    // missing privileges (no tunnel device without CAP_NET_ADMIN).
    std::function<void()> permissionDeniedCallback;
    QString procRoot = QStringLiteral("/proc");

    // From now on sing-box runs through the tunnel service: the service
    // starts and stops it and tells its output and exit (init() calls it
    // when this client should; tests give a client of a private bus).
    void useTunnelService(std::unique_ptr<TunnelServiceClient> client);
    TunnelServiceClient *tunnelService() const { return m_tunnelService.get(); }

private:
    // The process-wide service leaves a running sing-box behind when the
    // client exits (the tunnel outlives it); other instances stop theirs.
    bool m_outlivesClient = false;

    // What is known about one started process.
    struct Child {
        QPointer<QProcess> process;
        std::shared_ptr<OneShot<int>> exitCode = std::make_shared<OneShot<int>>();
        QStringDecoder stdoutDecoder{QStringDecoder::Utf8};
        QStringDecoder stderrDecoder{QStringDecoder::Utf8};
        QString stdoutPartial;
        QString stderrPartial;
        SteadyTime startedAt;
        bool settling = true;           // in the half second before "connected"
        std::optional<int> deferredExit; // an exit noticed while settling
        bool complainedOfPermissions = false;
        bool throughService = false;     // the tunnel service runs it
        QString firstError;              // sing-box's first FATAL or ERROR line
    };
    // The configuration in the dialect of the sing-box that will run, with
    // what that release needs around it.
    struct ReleaseStart {
        QString text;
        QStringList environment; // ENABLE_DEPRECATED_* names
        QStringList options;     // for `sing-box run`
    };

    // Starts sing-box for `child`; throws when the program cannot run.
    void launch(const std::shared_ptr<Child> &child, const QString &executable, const QString &configPath,
                const ReleaseStart &start);
    // Reads the version of the sing-box that will run (`executable`, or the
    // tunnel service's), refuses it or the configuration for it (throws
    // SingBoxStartRefused after logging why), else translates `config`.
    QCoro::Task<ReleaseStart> prepareForRelease(QString config, QString executable);
    // Records and logs a refusal and throws it.
    [[noreturn]] void refuseStart(const QString &text);
    // The refusal for a sing-box that exited while the start settled.
    QString earlyExitRefusal(const Child &child, int code) const;
    // Notes sing-box's first FATAL or ERROR line and logs it as the error.
    void noteErrorLine(Child &child, const QString &line);
    void relay(Child &child, bool standardError);
    void relayLines(Child &child, bool standardError, bool flush);
    void onExit(const std::shared_ptr<Child> &child, int code);
    // Clean-up and "disconnected" after an exit (deferred while settling);
    // a start that failed reports "error" itself instead.
    void handleExit(const std::shared_ptr<Child> &child, bool reportDisconnected = true);
    // The stop through the process handle; true when the process exited.
    QCoro::Task<bool> stopThroughHandle();
    QCoro::Task<bool> stopThroughTable();
    // The service's counterparts: the start (throws when refused), the stop,
    // whether its program runs now (throws when it cannot tell), and what
    // its signals carry.
    QCoro::Task<> launchThroughService(std::shared_ptr<Child> child, QString config);
    QCoro::Task<bool> stopThroughService();
    QCoro::Task<bool> serviceProgramRunning();
    void relayServiceLines(const QStringList &lines);
    // Keeps a polkit refusal of the service (told by its own bar; another
    // server would be refused the same) and calls permissionDeniedCallback.
    void notePermissionDenied(const TunnelServiceError &error);
    // The pids of our sing-box: from the process table, or the one the
    // service runs for this user (throws when neither can tell).
    std::vector<qint64> runningPrograms();
    // Hears the exit and output of the sing-box the service already runs
    // for this user (started by an earlier run of the client).
    void followServiceProgram();
    void onServiceStatus(const TunnelServiceClient::Status &status);
    // Waits (bounded) until the table no longer lists a killed process.
    QCoro::Task<> waitUntilGone();

    std::shared_ptr<Child> m_child;
    std::unique_ptr<Timer> m_logTrimTimer;
    std::unique_ptr<TunnelServiceClient> m_tunnelService;
    // Last: marks the service gone before its members go. Tests make
    // services of their own that go while a start or stop may wait.
    Lifetime m_lifetime;
};

} // namespace duvuzero
