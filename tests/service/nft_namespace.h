#pragma once
// A network namespace of one test with the real nft in it, gone when the
// test ends: the kill switch's tables are loaded there, never on the machine.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace duvuzero::testing {

inline QString nftPath()
{
    return QStringLiteral("/usr/sbin/nft");
}

// Runs `program` and gives its exit code (-1 when it did not finish).
inline int runProgram(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                      QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class NftNamespace {
public:
    // `tag` keeps the namespaces of tests running side by side apart.
    explicit NftNamespace(const QString &tag)
        : m_name(QStringLiteral("%1-%2").arg(tag).arg(::getpid()))
    {
        m_made
            = runProgram(QStringLiteral("/usr/sbin/ip"), {QStringLiteral("netns"), QStringLiteral("add"), m_name}) == 0;
    }
    ~NftNamespace()
    {
        if (m_made)
            runProgram(QStringLiteral("/usr/sbin/ip"), {QStringLiteral("netns"), QStringLiteral("delete"), m_name});
    }
    NftNamespace(const NftNamespace &) = delete;
    NftNamespace &operator=(const NftNamespace &) = delete;

    bool made() const { return m_made; }
    QString name() const { return m_name; }
    // nft inside the namespace.
    int nft(const QStringList &arguments, const QByteArray &input = {}, QByteArray *output = nullptr) const
    {
        return runProgram(QStringLiteral("/usr/sbin/ip"),
                          QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name, nftPath()} + arguments,
                          input, output);
    }

private:
    QString m_name;
    bool m_made = false;
};

} // namespace duvuzero::testing
