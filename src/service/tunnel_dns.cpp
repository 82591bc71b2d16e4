// The tunnel's DNS: the hook's record read, checked, applied and undone.
#include "service/tunnel_dns.h"

#include "core/async.h"

#include <QFile>

#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

namespace {

// The record's bytes, or none when there is no record (yet). Read without
// following a link (O_NOFOLLOW), without waiting for a writer of a FIFO
// (O_NONBLOCK), and only from a regular file of one name (not a hard link
// to a file elsewhere) no larger than a record can be: the tunnel user may
// put anything at that name.
std::optional<QByteArray> readRecord(const QString &path, bool *unfit)
{
    *unfit = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *unfit = errno != ENOENT;
        return std::nullopt;
    }
    struct stat info {};
    QByteArray bytes;
    bool fit = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1
        && info.st_size <= static_cast<off_t>(dnshook::maxRecordBytes);
    if (fit) {
        bytes.resize(info.st_size);
        fit = ::read(fd, bytes.data(), bytes.size()) == bytes.size();
    }
    ::close(fd);
    *unfit = !fit;
    return fit ? std::optional<QByteArray>(bytes) : std::nullopt;
}

QString joined(const dnshook::DnsOptions &options)
{
    QStringList parts;
    for (const std::string &server : options.servers)
        parts << QString::fromStdString(server);
    for (const auto *list : {&options.domains, &options.searchDomains}) {
        for (const std::string &domain : *list)
            parts << QString::fromStdString(domain);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

TunnelDns::TunnelDns(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_resolved(m_setup.bus)
    , m_file(m_setup.resolvConf, m_setup.keptCopy)
{
}

TunnelDns::~TunnelDns()
{
    end();
}

void TunnelDns::check()
{
    if (m_ended)
        return;
    bool unfit = false;
    const std::optional<QByteArray> record = readRecord(m_setup.recordPath, &unfit);
    // Recorded before it is told: the note reaches the tunnel's output,
    // whose handler checks again, and that check must not tell it again.
    const bool tell = unfit && !m_toldUnfit;
    m_toldUnfit = unfit;
    if (tell)
        emit note(QStringLiteral("the DNS hook's record is not a file that can be read; DNS is left as it is"));
    if (!record || *record == m_lastRecord)
        return;
    m_lastRecord = *record;
    std::string error;
    std::optional<dnshook::DnsOptions> options = dnshook::fromRecord(record->toStdString(), error);
    if (!options) {
        emit note(QStringLiteral("%1; DNS is left as it is").arg(QString::fromStdString(error)));
        return;
    }
    if (options->device != m_setup.device.toStdString()) {
        emit note(QStringLiteral("the DNS hook's record names another device; DNS is left as it is"));
        return;
    }
    m_wanted = std::move(options);
    if (!m_settling)
        detach(settle(), QStringLiteral("tunnel DNS"));
}

QCoro::Task<> TunnelDns::settle()
{
    m_settling = true;
    while (m_wanted && !m_ended) {
        dnshook::DnsOptions wanted = std::move(*m_wanted);
        m_wanted.reset();
        if (wanted.event == "down")
            undo();
        else
            co_await applyUp(std::move(wanted));
    }
    m_settling = false;
    emit becameIdle();
}

QCoro::Task<> TunnelDns::applyUp(dnshook::DnsOptions options)
{
    if (options.servers.empty()) {
        emit note(QStringLiteral("the tunnel names no DNS server; the system's resolvers stay in use"));
        co_return;
    }
    if (m_backend == Backend::unknown) {
        const bool resolved = co_await m_lifetime.guard(m_resolved.available());
        m_backend = resolved ? Backend::resolved : Backend::file;
        if (m_ended)
            co_return;
    }
    if (m_backend == Backend::file) {
        QString error;
        if (!m_file.apply(options, &error)) {
            emit note(QStringLiteral("DNS not applied: %1").arg(error));
            co_return;
        }
        m_applied = true;
        emit note(QStringLiteral("DNS applied in %1: %2").arg(m_setup.resolvConf, joined(options)));
        co_return;
    }
    const int index = static_cast<int>(::if_nametoindex(m_setup.device.toLocal8Bit().constData()));
    if (index == 0) {
        emit note(QStringLiteral("DNS not applied: the device %1 is gone").arg(m_setup.device));
        co_return;
    }
    // Set before the calls: an end meanwhile reverts what they set.
    m_applied = true;
    m_appliedIndex = index;
    const QString error = co_await m_lifetime.guard(m_resolved.apply(index, options));
    if (m_ended)
        co_return;
    if (!error.isEmpty())
        emit note(QStringLiteral("DNS not applied: %1").arg(error));
    else
        emit note(QStringLiteral("DNS applied through systemd-resolved: %1").arg(joined(options)));
}

void TunnelDns::undo()
{
    const bool applied = std::exchange(m_applied, false);
    if (m_backend == Backend::resolved && applied) {
        m_resolved.revert(m_appliedIndex);
        emit note(QStringLiteral("DNS given back to systemd-resolved"));
        return;
    }
    // A copy is kept also when writing the file failed half-way.
    if (m_backend != Backend::file || !m_file.holdsKeptCopy())
        return;
    QString error;
    if (m_file.restore(&error))
        emit note(QStringLiteral("DNS put back in %1").arg(m_setup.resolvConf));
    else
        emit note(QStringLiteral("DNS not put back: %1").arg(error));
}

void TunnelDns::end()
{
    if (m_ended)
        return;
    m_ended = true;
    undo();
}

} // namespace duvuzero
