#include "support/system_bus_leftovers.h"

#include "support/mount_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <functional>

namespace duvuzero::testing::worldparts {

// The "Key:" line of /proc/<pid>/status, without the key.
QByteArray statusField(qint64 pid, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

namespace {

const int toolLimitMs = 30000;
const int processGoneLimitMs = 10000;

// A pid named in a leftover is stale when no process has it any more, or
// when this process has it (an earlier process with the same pid is gone).
bool stalePid(qint64 pid)
{
    return pid == QCoreApplication::applicationPid() || !processLives(pid);
}

QList<qint64> allPids()
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && pid != QCoreApplication::applicationPid())
            pids.append(pid);
    }
    return pids;
}

bool isZombie(qint64 pid)
{
    return statusField(pid, "State").startsWith('Z');
}

// The processes `matches` that still run (a zombie does not).
QList<qint64> livingMatching(const std::function<bool(qint64)> &matches)
{
    QList<qint64> found;
    for (qint64 pid : allPids()) {
        if (matches(pid) && !isZombie(pid))
            found.append(pid);
    }
    return found;
}

bool runsAs(qint64 pid, uint uid)
{
    // Real, effective, saved and file-system uid: any of them.
    const QList<QByteArray> uids = statusField(pid, "Uid").simplified().split(' ');
    for (const QByteArray &value : uids) {
        bool number = false;
        if (value.toUInt(&number) == uid && number)
            return true;
    }
    return false;
}

bool namesInside(qint64 pid, const QString &folder)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray inside = QFile::encodeName(folder) + '/';
    const QList<QByteArray> arguments = file.readAll().split('\0');
    for (const QByteArray &argument : arguments) {
        if (argument.contains(inside))
            return true;
    }
    return false;
}

// SIGKILL to each process `matches`, then waits until none runs.
bool killMatching(const std::function<bool(qint64)> &matches, const QString &what, QString *failure)
{
    auto living = [&] { return livingMatching(matches); };
    for (qint64 pid : living())
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    QList<qint64> left;
    const bool gone = QTest::qWaitFor([&] {
        left = living();
        return left.isEmpty();
    }, processGoneLimitMs);
    if (!gone) {
        QStringList pids;
        for (qint64 pid : left)
            pids.append(QString::number(pid));
        *failure = QStringLiteral("processes of %1 still run after SIGKILL: %2").arg(what, pids.join(u' '));
    }
    return gone;
}

bool groupExists(const QString &name)
{
    return ::getgrnam(QFile::encodeName(name).constData()) != nullptr;
}

QStringList matchingAccounts(bool users, const QRegularExpression &pattern)
{
    QStringList names;
    if (users) {
        ::setpwent();
        while (const passwd *entry = ::getpwent())
            names.append(QString::fromLocal8Bit(entry->pw_name));
        ::endpwent();
    } else {
        ::setgrent();
        while (const group *entry = ::getgrent())
            names.append(QString::fromLocal8Bit(entry->gr_name));
        ::endgrent();
    }
    QStringList stale;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch() && stalePid(match.captured(1).toLongLong()))
            stale.append(name);
    }
    return stale;
}

// A path a world may have placed: only these are ever removed from a list.
bool placeable(const QString &path)
{
    static const QRegularExpression rules(QStringLiteral("^/etc/polkit-1/rules\\.d/49-duvuzero-test-\\d+\\.rules$"));
    return path == busPolicyPath || path == polkitActionPath || rules.match(path).hasMatch();
}

} // namespace

QString worldName(qint64 pid, char role)
{
    return QStringLiteral("dvz%1%2").arg(pid).arg(QLatin1Char(role));
}

QString rulesFilePath(qint64 pid)
{
    return QStringLiteral("%1/49-duvuzero-test-%2.rules").arg(rulesFolder).arg(pid);
}

QString placedListPath(qint64 pid)
{
    return QStringLiteral("%1/placed-%2").arg(stateFolder).arg(pid);
}

bool processLives(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    return !isZombie(pid);
}

QString findTool(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

bool runTool(const QString &tool, const QStringList &arguments, QString *failure)
{
    const QString command = (QStringList{tool} + arguments).join(u' ');
    const QString program = findTool(tool);
    if (program.isEmpty()) {
        *failure = QStringLiteral("%1: no such program").arg(command);
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(toolLimitMs)) {
        *failure = QStringLiteral("%1: did not start: %2").arg(command, process.errorString());
        return false;
    }
    if (!process.waitForFinished(toolLimitMs)) {
        process.kill();
        process.waitForFinished(toolLimitMs);
        *failure = QStringLiteral("%1: no end within %2 ms").arg(command).arg(toolLimitMs);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *failure = QStringLiteral("%1: exit %2: %3")
                       .arg(command)
                       .arg(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1)
                       .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

bool killProcessesOfUser(uint uid, QString *failure)
{
    return killMatching([uid](qint64 pid) { return runsAs(pid, uid); }, QStringLiteral("uid %1").arg(uid), failure);
}

bool killProcessesUsing(const QString &folder, QString *failure)
{
    return killMatching([&folder](qint64 pid) { return namesInside(pid, folder); }, folder, failure);
}

bool removeUser(const QString &name, QString *failure)
{
    const passwd *entry = ::getpwnam(QFile::encodeName(name).constData());
    if (entry) {
        const uint uid = entry->pw_uid;
        if (!killProcessesOfUser(uid, failure))
            return false;
        // --force: a zombie of the user's, not yet reaped, does not hold it.
        if (!runTool(QStringLiteral("userdel"), {QStringLiteral("--force"), name}, failure))
            return false;
    }
    // userdel removes the user's own group only where login.defs says so.
    return removeGroup(name, failure);
}

bool removeGroup(const QString &name, QString *failure)
{
    if (!groupExists(name))
        return true;
    return runTool(QStringLiteral("groupdel"), {name}, failure);
}

QStringList removeLeftovers()
{
    QStringList problems;
    QString failure;

    // Bus daemons of dead worlds (their polkitd ends with its bus), then the
    // worlds' folders.
    const QFileInfoList folders = QDir(QStringLiteral("/tmp"))
                                      .entryInfoList({QFileInfo(worldFolderPrefix).fileName() + u'*'},
                                                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    static const QRegularExpression folderPattern(QStringLiteral("^duvuzero-world-(\\d+)-"));
    QStringList staleFolders;
    for (const QFileInfo &info : folders) {
        const QRegularExpressionMatch match = folderPattern.match(info.fileName());
        if (match.hasMatch() && stalePid(match.captured(1).toLongLong()) && !info.isSymLink())
            staleFolders.append(info.absoluteFilePath());
    }
    for (const QString &folder : staleFolders) {
        if (!killProcessesUsing(folder, &failure))
            problems.append(failure);
    }

    // Users before groups: a user's own group goes with it.
    static const QRegularExpression userPattern(QStringLiteral("^dvz(\\d+)[abot]$"));
    static const QRegularExpression groupPattern(QStringLiteral("^dvz(\\d+)[abotg]$"));
    for (const QString &name : matchingAccounts(true, userPattern)) {
        if (!removeUser(name, &failure))
            problems.append(failure);
    }
    for (const QString &name : matchingAccounts(false, groupPattern)) {
        if (!removeGroup(name, &failure))
            problems.append(failure);
    }

    // System files a dead world placed, as its list names them.
    static const QRegularExpression listPattern(QStringLiteral("^placed-(\\d+)$"));
    const QStringList lists = QDir(stateFolder).entryList({QStringLiteral("placed-*")}, QDir::Files);
    for (const QString &list : lists) {
        const QRegularExpressionMatch match = listPattern.match(list);
        if (!match.hasMatch() || !stalePid(match.captured(1).toLongLong()))
            continue;
        QFile file(stateFolder + u'/' + list);
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList paths = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
            for (const QString &path : paths) {
                if (placeable(path) && QFileInfo::exists(path) && !QFile::remove(path))
                    problems.append(QStringLiteral("could not remove %1").arg(path));
            }
            file.close();
        }
        file.remove();
    }
    // Rules files of dead worlds, also those no list names.
    static const QRegularExpression rulesPattern(QStringLiteral("^49-duvuzero-test-(\\d+)\\.rules$"));
    const QStringList rules = QDir(rulesFolder).entryList({QStringLiteral("49-duvuzero-test-*.rules")}, QDir::Files);
    for (const QString &name : rules) {
        const QRegularExpressionMatch match = rulesPattern.match(name);
        if (match.hasMatch() && stalePid(match.captured(1).toLongLong()) && !QFile::remove(rulesFolder + u'/' + name))
            problems.append(QStringLiteral("could not remove %1/%2").arg(rulesFolder, name));
    }

    for (const QString &folder : staleFolders) {
        unmountAllUnder(folder);
        if (!QDir(folder).removeRecursively())
            problems.append(QStringLiteral("could not remove %1").arg(folder));
    }
    return problems;
}

QList<qint64> livingProcessesOf(uint uid)
{
    return livingMatching([uid](qint64 pid) { return runsAs(pid, uid); });
}

} // namespace duvuzero::testing::worldparts
