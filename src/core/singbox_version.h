#pragma once
// What `sing-box version` says about a program: its release and its build
// tags, or why the program cannot run the client's tunnels. Shared by the
// client (its own or a named sing-box) and the tunnel service (its
// `singbox =` program).
//
// The program runs directly (no shell) with no arguments but `version`, and
// is killed when it has not answered within the bound. Its first line must
// be "sing-box version X.Y.Z"; the "Tags:" line lists its build tags.
// Refused: no answer in time, no output, a non-zero exit, another first line,
// a release older than 1.11.
//
// Answers are kept per program path with the file's size, modification time
// and inode: a program replaced or rewritten since is read again.
#include "core/clock.h"
#include "core/json.h"
#include "core/singbox_release.h"

#include <QCoroTask>
#include <QProcess>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace duvuzero {

struct SingBoxVersion {
    std::optional<SingBoxRelease> release;
    QStringList tags;
    QString refusal; // empty when the program is a usable sing-box

    bool ok() const { return refusal.isEmpty() && release.has_value(); }
    bool hasTag(const QString &tag) const { return tags.contains(tag); }
    // "1.13.2", or empty when refused.
    QString versionText() const { return release ? release->toString() : QString(); }
};

// The oldest release the client writes a dialect for.
inline constexpr int oldestSingBoxMinor = 11;

// The answer to `version` as text: its first line and its "Tags:" line.
SingBoxVersion parseSingBoxVersion(const QString &output);

// Why `version` cannot run `document` (a configuration in the builder's form),
// or empty: a build without with_utls has no REALITY or uTLS, one without
// with_gvisor before 1.15 no gvisor or mixed tun stack, one without with_wireguard
// before 1.13 no WireGuard.
QString missingSingBoxTag(const SingBoxVersion &version, const Json &document);

// The ENABLE_DEPRECATED_* variables a release needs for the documents the
// client sends it (translated for that release): only 1.12 needs any, for the
// dns outbound and the WireGuard outbound it still takes.
QStringList singBoxVariablesFor(const SingBoxRelease &release);

class SingBoxVersionReader {
public:
    static constexpr Millis defaultBound{5000};

    explicit SingBoxVersionReader(Millis bound = defaultBound) : m_bound(bound) {}

    // The process-wide reader (and its cache).
    static SingBoxVersionReader &instance();

    // Reads `program`'s version, from the cache when the file is unchanged.
    // Waits on the event loop, never longer than the bound (then kills it).
    QCoro::Task<SingBoxVersion> read(QString program);
    // The cached answer for `program` as the file is now, if any.
    std::optional<SingBoxVersion> cached(const QString &program) const;
    // How many times a program was actually run (for tests and the benchmark).
    int runs() const { return m_runs; }

private:
    struct FileKey {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        quint64 device = 0;
        bool operator==(const FileKey &) const = default;
    };
    struct Entry {
        FileKey key;
        SingBoxVersion version;
    };
    static std::optional<FileKey> keyOf(const QString &program);
    void remember(const QString &program, const FileKey &key, const SingBoxVersion &version);
    // The answer of a `version` run that started and finished (or not).
    SingBoxVersion outcome(QProcess &process, const QString &program, bool started, bool finished) const;

    Millis m_bound;
    QHash<QString, Entry> m_cache;
    int m_runs = 0;
};

} // namespace duvuzero
