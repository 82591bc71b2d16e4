#pragma once
// The resolver file the service manages for an OpenVPN tunnel when
// systemd-resolved is not there. Before its first change the file's content
// is kept in the runtime folder (outside the tunnel's folder, which only
// the tunnel user writes); undoing puts it back byte for byte. Both writes
// go into the file in place: it may be a bind mount (a network namespace's)
// or the only writable file under a read-only /etc, so it is never replaced.
// A copy still kept when the service starts is left from a run that was
// killed: the service puts it back then.
#include "dns_options.h"

#include <QByteArray>
#include <QString>

namespace duvuzero {

class ResolvConfFile {
public:
    ResolvConfFile(QString path, QString keptPath);

    // The kept copy's place in the runtime folder `runtimeDir`.
    static QString keptPathIn(const QString &runtimeDir);

    // Keeps the content (unless a copy is kept already), then writes the
    // resolvers and domains of `options` in its place. False, with `error`,
    // when a step fails; a content kept stays kept.
    bool apply(const dnshook::DnsOptions &options, QString *error);
    // Puts a kept copy back and drops it; true when there was none.
    bool restore(QString *error);
    bool holdsKeptCopy() const;

    // What apply writes.
    static QByteArray render(const dnshook::DnsOptions &options);

private:
    QString m_path;
    QString m_keptPath;
};

} // namespace duvuzero
