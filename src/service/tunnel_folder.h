#pragma once
// The tunnel programs' private folders in the service's runtime folder.
//
// The runtime folder (`runtime_dir`, /run/duvuzero) must be a real folder of
// root's that neither group nor others may write; it is opened once and
// everything below goes relative to it. Each start gets a fresh folder under
// a name nobody can guess ("tunnel.XXXXXX"), root's and 0700 while it is
// filled, with a small tmpfs on it (16 MiB, 1024 entries, nosuid, nodev,
// noexec) where the service may mount one, so the tunnel user cannot fill
// /run. Its files are made with O_CREAT | O_EXCL | O_NOFOLLOW through the
// folder's descriptor and given to the tunnel user; the folder itself is
// handed over last. Removal goes by descriptors as well (folder_removal.h).
// Nothing of a folder the tunnel user once owned is ever reused.
#include "service/folder_files.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace duvuzero {

class TunnelFolders {
public:
    // What a tunnel's tmpfs may hold.
    static constexpr qint64 sizeLimitBytes = 16 << 20;
    static constexpr int entryLimit = 1024;

    // Whether folders get their tmpfs; without one (for tests of removal)
    // a folder is a plain one of the runtime folder's file system.
    enum class Limit { tmpfs, none };

    struct Folder {
        // The folder's name in the runtime folder, and its path.
        QString name;
        QString path;
        // One line for the tunnel's output when the folder has no size
        // limit (the tmpfs could not be mounted); empty when it has one.
        QString note;
    };

    explicit TunnelFolders(QString runtimeDir, Limit limit = Limit::tmpfs);

    // Removes every tunnel folder in the runtime folder: those of earlier
    // runs ("tunnel" of old, "tunnel.*") and the last tunnel's. False, with
    // `error` naming what stays, when one cannot be removed; `removed`
    // counts those that went.
    bool removeAll(QString *error, int *removed = nullptr);

    // A fresh folder holding `files` (name -> content), all of it handed
    // to `uid`:`gid`. None, with `error` set, when the runtime folder is
    // not root's own, a folder of an earlier tunnel cannot be removed (a
    // start never runs beside one), or a step fails.
    std::optional<Folder> make(const QList<QPair<QString, QByteArray>> &files, uid_t uid, gid_t gid,
                               QString *error);

    // The folder `name` (its tmpfs, when it has one), opened without
    // following a link, for reading what the tunnel left in it; invalid
    // when it cannot be opened.
    UniqueFd open(const QString &name);

    // Removes the folder `name` (unmounting its tmpfs first); true also when
    // it is gone already.
    bool remove(const QString &name, QString *error);

private:
    // The runtime folder, checked and opened (once; again after a failure).
    bool openRuntime(QString *error);
    bool fill(int folder, const QList<QPair<QString, QByteArray>> &files, uid_t uid, gid_t gid,
              QString *error) const;

    QString m_path;
    Limit m_limit;
    UniqueFd m_runtime;
    dev_t m_device = 0;
};

} // namespace duvuzero
