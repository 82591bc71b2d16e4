#pragma once
// What the OpenVPN helper reports: one status (from "status --json"), the
// fixed reports the service publishes itself, and the system check.
#include "core/json.h"

#include <QObject>
#include <QString>

#include <optional>

namespace duvuzero {

enum class WindowsVPNState { disconnected, connecting, connected, disconnecting };

// "Disconnected", "Connecting", "Connected", "Disconnecting".
QString name(WindowsVPNState state);

struct WindowsVPNStatus {
    WindowsVPNState state = WindowsVPNState::disconnected;
    bool connected = false;
    // Any JSON value; only one equal to true counts (isProcessRunning).
    Json processRunning = false;
    // Any JSON value, or none.
    std::optional<Json> pid;
    QString adapterStatus = QStringLiteral("Unknown");

    bool isProcessRunning() const { return processRunning == true; }

    // From the helper's "status" object; throws std::runtime_error naming the
    // member when one has the wrong type.
    static WindowsVPNStatus fromJson(const Json &object);

    static WindowsVPNStatus connecting();
    static WindowsVPNStatus disconnecting();
    // Wherever the tunnel is taken to be off.
    static WindowsVPNStatus down();

    // One line for the log: state, flags, pid and adapter status.
    QString toString() const;
};

struct WindowsCheckResult {
    bool driversInstalled = false;

    // From the helper's "check" object; throws std::runtime_error on a member of the wrong type.
    static WindowsCheckResult fromJson(const Json &object);
};

// The broadcast side of the status reports: every status the service sets
// is emitted here; any number of listeners connect to `status`.
class WindowsStatusStream : public QObject {
    Q_OBJECT

signals:
    void status(const duvuzero::WindowsVPNStatus &report);
};

} // namespace duvuzero
