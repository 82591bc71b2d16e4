#pragma once
// sing-box's cache file (experimental.cache_file: downloaded rule sets, DNS
// answers) kept across tunnels. Each start gets a fresh tunnel folder, so at
// a tunnel's end the service copies the cache out of it into a folder of
// root's own (`cache_dir`, /var/cache/duvuzero), one file per tunnel owner
// (the calling user), and at that owner's next start writes it into the
// fresh folder before the tunnel user gets the folder. One user's cache
// (whose DNS answers tell where that user went) never reaches another
// user's tunnel.
//
// The tunnel user owns the file in the tunnel's folder and may have put
// anything at its name: it is read only through the folder's descriptor,
// without following a link or waiting on a FIFO, and taken only when it is
// a regular file of one name (a hard link could be a second name of a file
// the tunnel user may not read otherwise) of at most maxBytes. A file that
// fails is dropped, and the line saying so goes into the tunnel's output.
#include "core/json.h"
#include "service/folder_files.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace duvuzero {

class SingBoxCache {
public:
    static constexpr qint64 maxBytes = 8 << 20;

    explicit SingBoxCache(QString directory);

    // The file name of the cache a configuration has sing-box keep
    // (experimental.cache_file.path, "cache.db" by default) when the cache is
    // enabled; empty when it is not, or when the path is not a plain name
    // in the working folder (such a cache is not kept).
    static QString fileName(const Json &configuration);

    // Copies `name` out of the open tunnel folder `folder` as `owner`'s
    // cache. Empty when it was kept or sing-box wrote none; otherwise the
    // line saying why it was not kept.
    QString keep(int folder, const QString &name, uint owner);

    // `owner`'s kept cache; none when there is none. `note` gets a line when
    // a kept cache could not be used.
    std::optional<QByteArray> restore(uint owner, QString *note);

private:
    // The cache folder, made when missing; invalid, with `error`, when it
    // is not a folder of root's that only root may change.
    UniqueFd openDirectory(QString *error) const;
    static QByteArray ownerFile(uint owner);

    QString m_directory;
};

} // namespace duvuzero
