#pragma once
// A system bus of a test's own, with polkitd on it and throwaway users, for
// the tests of the tunnel service. Needs root; unavailableReason() says why a
// machine cannot have one (the tests skip with it).
//
// While a started world lives:
//  - dbus-daemon runs with a copy of /usr/share/dbus-1/system.conf that
//    listens on <folder>/bus.sock (no pid file, absolute include folders),
//    and polkitd runs on that bus;
//  - the repository's bus policy is in /etc/dbus-1/system.d/, its polkit
//    action in /usr/share/polkit-1/actions/, and a rules file
//    /etc/polkit-1/rules.d/49-duvuzero-test-<pid>.rules grants the action
//    org.duvuzero.tunnel.control to the members of the world's group; each
//    placed only when not there yet, and removed only when the world placed it.
//    (A system bus or polkitd of the machine, if one runs, sees them too.)
//  - four users exist: allowedUser and secondAllowedUser (in the group),
//    otherUser (not in it), and tunnelUser, a system user standing in for
//    duvuzero-tunnel; named dvz<pid>a, dvz<pid>b, dvz<pid>o, dvz<pid>t, the
//    group dvz<pid>g;
//  - DBUS_SYSTEM_BUS_ADDRESS of this process names the private bus, so
//    QDBusConnection::systemBus() reaches it. Qt keeps that connection for
//    the life of the process: a test program that uses it keeps one world
//    for all its test functions (or connects with
//    QDBusConnection::connectToBus(busAddress(), name) instead).
// The destructor stops all of it and removes all it made, also after a
// failed start. A new world first removes what worlds of dead processes left.
//
// Tests that use a world share files under /etc: give each the CTest
// property RESOURCE_LOCK system_bus. Across build folders (other clones on
// the machine) a world holds the lock file /run/duvuzero-test-world/lock for
// its life, so only one world exists at a time and the next waits for it.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace duvuzero::testing {

class SystemBusWorld {
public:
    struct User {
        QString name;
        uint uid = 0;
        uint gid = 0;
    };

    SystemBusWorld();
    ~SystemBusWorld();
    SystemBusWorld(const SystemBusWorld &) = delete;
    SystemBusWorld &operator=(const SystemBusWorld &) = delete;

    // Empty when a world can be made here: root, dbus-daemon, polkitd and
    // the user tools present.
    static QString unavailableReason();

    // Before start(): the polkitd to run instead of the installed one (for
    // tests of a world whose start fails).
    void setPolkitdProgram(const QString &program);
    // Before start(): the service's bus policy and polkit action come from an
    // installed package, not the repository; the world places only its rules file.
    void leaveServiceFilesToPackage();

    // False with error() naming the step that failed and what the tool said.
    bool start();
    QString error() const;

    QString busAddress() const; // "unix:path=<folder>/bus.sock"
    QString folder() const;     // the world's folder (0755), holds the socket and the homes
    QString groupName() const;  // the group the rules file grants the action to
    const User &allowedUser() const;
    // Also in the group: a second user polkit allows.
    const User &secondAllowedUser() const;
    const User &otherUser() const;
    const User &tunnelUser() const;
    qint64 busDaemonPid() const; // 0 when not running
    qint64 polkitdPid() const;   // 0 when not running

    // The system environment plus DBUS_SYSTEM_BUS_ADDRESS.
    QProcessEnvironment environment() const;

    // Starts `program` with `arguments` (never through a shell) as `user`:
    // its uid, gid and supplementary groups, HOME its private folder (0700)
    // under folder(), USER and LOGNAME its name, environment() plus `extra`,
    // and none of root's XDG folders or documents folder (the user's own
    // follow from HOME). A child that cannot take the user's identity
    // exits with 127 before the program runs.
    void startAs(QProcess &process, const User &user, const QString &program, const QStringList &arguments,
                 const QProcessEnvironment &extra = {}) const;

    // Runs it to its end, bounded by `limitMs` (then killed): the exit code
    // (-1 when it did not start, crashed or was killed) and its standard
    // output and error, merged.
    struct Run {
        int exitCode = -1;
        QByteArray output;
    };
    Run runAs(const User &user, const QString &program, const QStringList &arguments, int limitMs = 20000) const;

    // polkitd going away and coming back, for tests of a service whose
    // authority is gone: stopPolkit() returns once its name is released.
    void restartPolkit();
    void stopPolkit();
    bool startPolkit();

private:
    bool fail(const QString &text);
    bool lockWorlds();
    bool makeFolder();
    bool makeUsers();
    bool makeUser(User &user, const QString &name, const QStringList &options);
    bool placeFiles();
    bool placeFile(const QString &path, const QByteArray &content);
    bool startBus();
    bool busNameHasOwner(const QString &name) const;
    QString homeOf(const User &user) const;
    void tearDown();

    QString m_polkitdProgram;
    bool m_placeServiceFiles = true;
    QString m_error;
    bool m_started = false;
    int m_lockFd = -1;
    QString m_folder;
    QString m_group;
    bool m_madeGroup = false;
    User m_allowed;
    User m_secondAllowed;
    User m_other;
    User m_tunnel;
    QStringList m_madeUsers;
    QStringList m_placedFiles;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_polkit;
    QString m_connectionName;
    bool m_setAddress = false;
    bool m_hadAddress = false;
    QByteArray m_previousAddress;
};

} // namespace duvuzero::testing
