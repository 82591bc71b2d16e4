#pragma once
// A system user of a test's own, standing in for the tunnel user: named
// "dvzf<pid>" with a group of its own, made by create() and removed (its
// processes first) with the object. Users left by test processes that have
// gone are removed first. Needs root.
#include "support/system_bus_leftovers.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace duvuzero::testing {

class ThrowawayUser {
public:
    ThrowawayUser() = default;
    ThrowawayUser(const ThrowawayUser &) = delete;
    ThrowawayUser &operator=(const ThrowawayUser &) = delete;
    ~ThrowawayUser()
    {
        QString failure;
        if (!m_name.isEmpty())
            worldparts::removeUser(m_name, &failure);
    }

    // False with `failure` set when the user cannot be made.
    bool create(QString *failure)
    {
        static const QRegularExpression pattern(QStringLiteral("^dvzf(\\d+)$"));
        QFile accounts(QStringLiteral("/etc/passwd"));
        if (!accounts.open(QIODevice::ReadOnly)) {
            *failure = QStringLiteral("cannot read /etc/passwd");
            return false;
        }
        for (const QByteArray &line : accounts.readAll().split('\n')) {
            const QString name = QString::fromUtf8(line.split(':').value(0));
            const QRegularExpressionMatch match = pattern.match(name);
            if (match.hasMatch() && !worldparts::processLives(match.captured(1).toLongLong())
                && !worldparts::removeUser(name, failure))
                return false;
        }
        const QString name = QStringLiteral("dvzf%1").arg(::getpid());
        if (!worldparts::runTool(QStringLiteral("useradd"),
                                 {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                  QStringLiteral("--user-group"), QStringLiteral("--shell"),
                                  QStringLiteral("/usr/sbin/nologin"), name},
                                 failure))
            return false;
        m_name = name;
        const passwd *entry = ::getpwnam(QFile::encodeName(name).constData());
        if (!entry) {
            *failure = QStringLiteral("useradd made no user %1").arg(name);
            return false;
        }
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
        return true;
    }

    QString name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Starts `program` with `arguments` as this user (its uid and gid, no
    // supplementary groups).
    void start(QProcess &process, const QString &program, const QStringList &arguments) const
    {
        const uid_t uid = m_uid;
        const gid_t gid = m_gid;
        process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(127);
        });
        process.start(program, arguments);
    }

    // Runs it to its end (killed after two minutes): what it said on its
    // standard output, trimmed; "timeout" when it had to be killed.
    QByteArray run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        start(process, program, arguments);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished(10000);
            return "timeout";
        }
        return process.readAllStandardOutput().trimmed();
    }

private:
    QString m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace duvuzero::testing
