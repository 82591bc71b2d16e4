// The kill switch's table applied with nft.
#include "service/firewall.h"

#include "service/kill_switch_rules.h"
#include "service/trusted_program.h"

#include <QProcess>

namespace duvuzero {

namespace {

// nft answers within milliseconds; a hung one must not hang the service.
constexpr int nftLimitMs = 10000;

} // namespace

QString Firewall::unusableReason() const
{
    return untrustedProgramReason(m_nft);
}

QString Firewall::install(const QString &ruleset) const
{
    int exitCode = -1;
    const QString failure = run({QStringLiteral("-f"), QStringLiteral("-")}, ruleset.toUtf8(), &exitCode);
    if (!failure.isEmpty())
        return QStringLiteral("nft refused the kill switch's rules: %1").arg(failure);
    return {};
}

QString Firewall::remove() const
{
    int exitCode = -1;
    const QString failure = run({QStringLiteral("-f"), QStringLiteral("-")}, killSwitchRemoval().toUtf8(), &exitCode);
    if (!failure.isEmpty())
        return QStringLiteral("nft did not remove the kill switch's rules: %1").arg(failure);
    return {};
}

bool Firewall::tableExists() const
{
    return listing().has_value();
}

std::optional<QByteArray> Firewall::listing() const
{
    int exitCode = -1;
    QByteArray output;
    const QString failure = run({QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"), killSwitchTable},
                                {}, &exitCode, &output);
    if (!failure.isEmpty() || exitCode != 0)
        return std::nullopt;
    return output;
}

QString Firewall::run(const QStringList &arguments, const QByteArray &input, int *exitCode, QByteArray *output) const
{
    if (const QString reason = unusableReason(); !reason.isEmpty())
        return reason;
    QProcess nft;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    nft.setProcessEnvironment(environment);
    nft.start(m_nft, arguments);
    if (!nft.waitForStarted(nftLimitMs))
        return QStringLiteral("%1 did not start: %2").arg(m_nft, nft.errorString());
    nft.write(input);
    nft.closeWriteChannel();
    if (!nft.waitForFinished(nftLimitMs)) {
        nft.kill();
        nft.waitForFinished(nftLimitMs);
        return QStringLiteral("%1 did not finish").arg(m_nft);
    }
    *exitCode = nft.exitStatus() == QProcess::NormalExit ? nft.exitCode() : -1;
    if (output)
        *output = nft.readAllStandardOutput();
    if (*exitCode == 0)
        return {};
    const QString said = QString::fromLocal8Bit(nft.readAllStandardError()).trimmed();
    return said.isEmpty() ? QStringLiteral("%1 exited with %2").arg(m_nft).arg(*exitCode) : said;
}

} // namespace duvuzero
