#include "core/singbox_version.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <qcoro/qcoroprocess.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

namespace duvuzero {

namespace {

// The output of `version` is a few short lines; more is not sing-box.
constexpr qint64 maxOutput = 64 * 1024;

bool anyOutbound(const Json &document, const std::function<bool(const Json &)> &test)
{
    for (const char *list : {"outbounds", "endpoints"}) {
        if (!document.contains(list) || !document[list].is_array())
            continue;
        for (const Json &entry : document[list])
            if (entry.is_object() && test(entry))
                return true;
    }
    return false;
}

bool enabled(const Json &object, const char *member)
{
    return object.is_object() && object.contains(member) && object[member].is_object()
        && object[member].value("enabled", false);
}

} // namespace

SingBoxVersion parseSingBoxVersion(const QString &output)
{
    SingBoxVersion version;
    const QStringList lines = output.split(QLatin1Char('\n'));
    static const QString prefix = QStringLiteral("sing-box version ");
    const QString first = lines.value(0).trimmed();
    if (!first.startsWith(prefix)) {
        version.refusal = first.isEmpty() ? QStringLiteral("is not sing-box: `version` printed nothing")
                                          : QStringLiteral("is not sing-box: `version` printed \"%1\"").arg(first.left(80));
        return version;
    }
    version.release = SingBoxRelease::parse(first.mid(prefix.size()).trimmed());
    if (!version.release) {
        version.refusal = QStringLiteral("is not sing-box: `version` printed \"%1\"").arg(first.left(80));
        return version;
    }
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QStringLiteral("Tags:")))
            continue;
        for (const QString &tag : trimmed.mid(5).split(QLatin1Char(','))) {
            // "a, ,b" names two tags, not an empty third.
            if (!tag.trimmed().isEmpty())
                version.tags << tag.trimmed();
        }
        break;
    }
    if (!version.release->atLeast(1, oldestSingBoxMinor))
        version.refusal = QStringLiteral("sing-box %1 is too old: the client needs 1.%2 or newer")
                              .arg(version.release->toString())
                              .arg(oldestSingBoxMinor);
    return version;
}

QString missingSingBoxTag(const SingBoxVersion &version, const Json &document)
{
    if (!version.release)
        return {};
    const QString name = QStringLiteral("sing-box %1").arg(version.release->toString());
    const bool utls = anyOutbound(document, [](const Json &outbound) {
        return outbound.contains("tls") && (enabled(outbound["tls"], "reality") || enabled(outbound["tls"], "utls"));
    });
    if (utls && !version.hasTag(QStringLiteral("with_utls")))
        return QStringLiteral("%1 was built without with_utls: it cannot make REALITY or uTLS connections").arg(name);
    bool gvisor = false;
    if (document.contains("inbounds") && document["inbounds"].is_array()) {
        for (const Json &inbound : document["inbounds"]) {
            const std::string stack = inbound.is_object() ? inbound.value("stack", std::string()) : std::string();
            gvisor = gvisor || stack == "gvisor" || stack == "mixed";
        }
    }
    // From 1.15 on a build without it falls back to sing-tun's own stack
    // with a warning (the 1.15 deprecation list), so only older ones refuse.
    if (gvisor && !version.release->atLeast(1, 15) && !version.hasTag(QStringLiteral("with_gvisor")))
        return QStringLiteral("%1 was built without with_gvisor: it cannot run the tunnel's gvisor stack").arg(name);
    const bool wireguard = anyOutbound(document, [](const Json &outbound) {
        return outbound.value("type", std::string()) == "wireguard";
    });
    if (wireguard && !version.release->atLeast(1, 13) && !version.hasTag(QStringLiteral("with_wireguard")))
        return QStringLiteral("%1 was built without with_wireguard: it has no WireGuard").arg(name);
    return {};
}

QStringList singBoxVariablesFor(const SingBoxRelease &release)
{
    if (release.major == 1 && release.minor == 12)
        return {QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"),
                QStringLiteral("ENABLE_DEPRECATED_WIREGUARD_OUTBOUND")};
    return {};
}

SingBoxVersionReader &SingBoxVersionReader::instance()
{
    static SingBoxVersionReader reader;
    return reader;
}

std::optional<SingBoxVersionReader::FileKey> SingBoxVersionReader::keyOf(const QString &program)
{
    struct stat info {};
    if (::stat(QFile::encodeName(program).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileKey{static_cast<qint64>(info.st_size),
                   static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                   static_cast<quint64>(info.st_ino), static_cast<quint64>(info.st_dev)};
}

std::optional<SingBoxVersion> SingBoxVersionReader::cached(const QString &program) const
{
    const auto found = m_cache.constFind(program);
    if (found == m_cache.cend())
        return std::nullopt;
    const std::optional<FileKey> key = keyOf(program);
    if (!key || !(*key == found->key))
        return std::nullopt;
    return found->version;
}

void SingBoxVersionReader::remember(const QString &program, const FileKey &key, const SingBoxVersion &version)
{
    Entry entry;
    entry.key = key;
    entry.version = version;
    m_cache.insert(program, entry);
}

SingBoxVersion SingBoxVersionReader::outcome(QProcess &process, const QString &program, bool started, bool finished) const
{
    SingBoxVersion version;
    if (!started) {
        version.refusal = QStringLiteral("%1 cannot run: %2").arg(program, process.errorString());
    } else if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        version.refusal = QStringLiteral("%1 did not answer `version` within %2 s").arg(program).arg(m_bound.count() / 1000.0);
    } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        version.refusal = QStringLiteral("%1 is not sing-box: `version` failed (exit code %2)").arg(program).arg(process.exitCode());
    } else {
        version = parseSingBoxVersion(QString::fromUtf8(process.read(maxOutput)));
        if (!version.release)
            version.refusal = program + QLatin1Char(' ') + version.refusal;
    }
    return version;
}

// The coroutine only waits; the work is in plain functions (GCC 12
// mishandles temporaries and aggregates inside coroutines).
QCoro::Task<SingBoxVersion> SingBoxVersionReader::read(QString program)
{
    std::optional<SingBoxVersion> known = cached(program);
    if (known)
        co_return std::move(*known);
    const std::optional<FileKey> key = keyOf(program);
    if (!key) {
        SingBoxVersion missing;
        missing.refusal = QStringLiteral("%1 is not there").arg(program);
        co_return missing;
    }
    ++m_runs;
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments({QStringLiteral("version")});
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto awaitable = qCoro(process.get());
    const std::chrono::milliseconds bound(m_bound.count());
    const bool started = co_await awaitable.start(QIODevice::ReadOnly, bound);
    bool finished = false;
    if (started)
        finished = co_await awaitable.waitForFinished(bound);
    SingBoxVersion version = outcome(*process, program, started, finished);
    // The key taken before the run: a program replaced meanwhile is read again next time.
    remember(program, *key, version);
    co_return version;
}

} // namespace duvuzero
