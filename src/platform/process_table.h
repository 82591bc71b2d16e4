#pragma once
// The table of running processes, narrowed to one program: the Linux form of
// listing and killing by image name. Only processes of the current user
// whose executable is exactly the given file are listed or killed; another
// program that merely shares the file name is never touched.
//
// A process is known by its /proc/PID/exe link. One whose link cannot be
// read (a program that gained a capability is not dumpable, and its own
// user may not read the link) is known instead by its real user id and the
// first word of its command line, which must be the program's path. Each
// process is remembered with its start time, so a process id that a newer
// process has taken over is never signalled.
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace duvuzero {

// The table could not be read at all (the counterpart of a list program that
// would not run).
class ProcessTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ProcessTable {
public:
    // `executable`: the program file whose processes are meant. `procRoot`
    // is the folder of the kernel's process table.
    explicit ProcessTable(QString executable, QString procRoot = QStringLiteral("/proc"));

    // The file name processes are known by ("sing-box").
    QString imageName() const;

    // One process of the program: its id and its start time (clock ticks
    // after boot), which tells it from a later process given the same id.
    struct Process {
        qint64 pid = 0;
        quint64 startTime = 0;
        bool operator==(const Process &) const = default;
    };

    // The processes of the program, by ascending id. Throws ProcessTableError.
    std::vector<Process> processes() const;
    // Their ids. Throws ProcessTableError.
    std::vector<qint64> list() const;

    struct KillResult {
        int code = 0;   // 0: every listed process was killed; 128: none listed; 1: some survived
        QString output; // one line per process
    };
    // Kills each of `found` forcibly (SIGKILL) that is still the same
    // process of the program; one that ended or whose id was taken over is
    // left alone.
    KillResult kill(const std::vector<Process> &found) const;
    // Kills every listed process. Throws ProcessTableError.
    KillResult killAll() const;

private:
    // What /proc/PID/exe reads for a process of the program: its real path,
    // or its path marked as deleted; and the path it was started by.
    // Worked out once per look at the table.
    struct Target {
        QString canonical;
        QString deleted;
        QString started;
    };
    Target target() const;
    // The process behind `pid` when it is one of the program's.
    std::optional<Process> identify(qint64 pid, const Target &wanted) const;

    QString m_executable;
    QString m_procRoot;
};

} // namespace duvuzero
