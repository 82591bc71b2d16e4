#pragma once
// The parts of SystemBusWorld that deal with what a world leaves on the
// machine: the names of its users, files and folders, the processes that
// belong to them, and the removal of what worlds of dead processes left.
#include <QList>
#include <QString>
#include <QStringList>

namespace duvuzero::testing::worldparts {

// Root's own folder of the worlds: the lock file and, per world, the list of
// the system files it placed ("placed-<pid>").
inline const QString stateFolder = QStringLiteral("/run/duvuzero-test-world");
// Each world's folder is <worldFolderPrefix><pid>-XXXXXX.
inline const QString worldFolderPrefix = QStringLiteral("/tmp/duvuzero-world-");
inline const QString busPolicyPath = QStringLiteral("/etc/dbus-1/system.d/org.duvuzero.Tunnel1.conf");
inline const QString polkitActionPath = QStringLiteral("/usr/share/polkit-1/actions/org.duvuzero.tunnel.policy");
inline const QString rulesFolder = QStringLiteral("/etc/polkit-1/rules.d");

// "dvz<pid><role>": role 'a' allowed user, 'o' other user, 't' tunnel user,
// 'g' the group.
QString worldName(qint64 pid, char role);
QString rulesFilePath(qint64 pid);
QString placedListPath(qint64 pid);

// The process runs (a zombie does not count).
bool processLives(qint64 pid);

// The "Key:" line of /proc/<pid>/status, without the key; empty when absent.
QByteArray statusField(qint64 pid, const QByteArray &key);

// The processes running as `uid` (zombies not counted): an ended process
// its parent has not reaped runs nothing, and a world's tunnel user may
// have the uid of an earlier world's, whose orphans the machine's init
// reaps late.
QList<qint64> livingProcessesOf(uint uid);

// An administration tool by name, also from the sbin folders; empty when
// absent.
QString findTool(const QString &name);

// Runs a tool to its end (bounded); false with `failure` holding the
// command, its exit and its standard error.
bool runTool(const QString &tool, const QStringList &arguments, QString *failure);

// Kills (SIGKILL) every process that runs as `uid`, or whose command line
// names something inside `folder`, and waits until they are gone.
bool killProcessesOfUser(uint uid, QString *failure);
bool killProcessesUsing(const QString &folder, QString *failure);

// Removes a user (its processes first, then the account and its own group),
// or a group; nothing to do when it does not exist.
bool removeUser(const QString &name, QString *failure);
bool removeGroup(const QString &name, QString *failure);

// Removes what worlds of processes that no longer live (or of this process's
// pid, from an earlier process that had it) left: their bus daemons, users,
// groups, placed system files, rules files and folders. Returns the problems.
QStringList removeLeftovers();

} // namespace duvuzero::testing::worldparts
