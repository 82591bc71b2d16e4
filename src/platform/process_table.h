#pragma once
// The table of running processes, narrowed to one program: the Linux form of
// listing and killing by image name. Only processes of the current user
// whose executable is exactly the given file are listed or killed; another
// program that merely shares the file name is never touched.
#include <QString>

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

    // Process ids of the program, in ascending order. Throws ProcessTableError.
    std::vector<qint64> list() const;

    struct KillResult {
        int code = 0;   // 0: every listed process was killed; 128: none listed; 1: some survived
        QString output; // one line per process
    };
    // Kills every listed process forcibly (SIGKILL). Throws ProcessTableError.
    KillResult killAll() const;

private:
    // What /proc/PID/exe reads for a process of the program: its real path,
    // or its path marked as deleted. Worked out once per look at the table.
    struct Target {
        QString canonical;
        QString deleted;
    };
    Target target() const;
    bool isOurs(const QString &pidFolder, const Target &wanted) const;

    QString m_executable;
    QString m_procRoot;
};

} // namespace duvuzero
