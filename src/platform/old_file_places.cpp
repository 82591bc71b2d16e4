/*
 * Moves files of earlier versions from the documents folder and the old preferences folders into
 * the current ones. A marker file ends the work at once; otherwise one Mover takes three documents
 * folders and then the preferences pair, counting what was moved, kept or failed. A file already
 * at the target is never overwritten. The marker is written only when something old was found and
 * no move failed, so a failed run is tried again at the next call.
 */
#include "platform/old_file_places.h"

#include "core/app_folders.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/preferences_file.h"
#include "platform/documents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace duvuzero {

namespace {

const QString doneMarker = QStringLiteral("moved-from-old-places");
const QString earlierAppFolder = QStringLiteral("/DuvuzERO/DuvuzERO");

// Compares cleaned text only: "/a/b/" and "/a/./b" match, but a link and its target do not.
bool samePlace(const QString &a, const QString &b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// An entry, whatever it is (a dangling link too), without following links.
bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

class Mover {
public:
    OldPlacesMove result;
    // Set once an old folder or preferences file turns up, even if nothing could be moved.
    bool found = false;

    // Moves every file under `from` to the same place under `to`; `stop`
    // is the folder above `from` that stays even when the move empties it.
    void moveFolder(const QString &from, const QString &to, const QString &stop)
    {
        if (samePlace(from, to) || !QFileInfo(from).isDir())
            return;
        found = true;
        QStringList files;
        QStringList folders;
        QDirIterator walk(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        // The whole tree is listed before anything moves, so the walk never runs over folders that
        // are changing.
        while (walk.hasNext()) {
            const QString path = walk.next();
            // isDir() follows links, hence the second test: a link to a folder is listed with the
            // files and moved as one entry.
            const QFileInfo info = walk.fileInfo();
            (info.isDir() && !info.isSymLink() ? folders : files) << path;
        }
        // The part below `from` is kept: "/d/QimVPN/a/b.conf" goes to `to` plus "/a/b.conf".
        const QDir base(from);
        for (const QString &file : files)
            moveFile(file, to + QLatin1Char('/') + base.relativeFilePath(file));
        // Deepest first; a folder that still holds something stays.
        std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        // Length stands in for depth, as a folder's path is always longer than its parent's.
        for (const QString &folder : folders)
            QDir().rmdir(folder);
        // Climbs from `from` towards `stop`. With "/d/DUVUZERO/SingBox" and stop "/d" it tries
        // SingBox, then DUVUZERO, and the slash in the test ends it at "/d". The first folder that
        // is not empty ends it sooner.
        for (QString folder = from; folder.startsWith(stop + QLatin1Char('/')); folder = QFileInfo(folder).path()) {
            if (!QDir().rmdir(folder))
                break;
        }
    }

    // The preferences store and its key, as one.
    void movePreferences(const QString &oldStore, const QString &oldKey)
    {
        const QString newStore = Preferences::defaultStoreFile();
        const QString newKey = Preferences::defaultKeyFile();
        const bool storeToMove = !samePlace(oldStore, newStore) && present(oldStore);
        const bool keyToMove = !samePlace(oldKey, newKey) && present(oldKey);
        if (!storeToMove && !keyToMove)
            return;
        found = true;
        // A single file at the new place holds back both old ones, as moving the other alone would
        // pair a store and a key from different sets.
        if (present(newStore) || present(newKey)) {
            for (const QString &old : {storeToMove ? oldStore : QString(), keyToMove ? oldKey : QString()}) {
                if (old.isEmpty())
                    continue;
                ++result.kept;
                debugLog(QStringLiteral("Folders: kept %1 where it is: the preferences at %2 are already in use")
                             .arg(old, newStore));
            }
            return;
        }
        // The key goes first: if it cannot be moved, the store has not been touched and the pair
        // is still together.
        if (keyToMove && !moveFile(oldKey, newKey))
            return;
        if (storeToMove && !moveFile(oldStore, newStore) && keyToMove) {
            // Back with its store, so both are found together next time.
            if (QFile::rename(newKey, oldKey))
                --result.moved;
            else
                debugLog(QStringLiteral("Folders: cannot put %1 back to %2").arg(newKey, oldKey));
        }
        // For the default old places, two levels are the two folders of earlierAppFolder, so the
        // base folder above them is left alone.
        for (const QString &old : {oldStore, oldKey})
            removeEmptyFolders(QFileInfo(old).path(), 2);
    }

private:
    // Each call raises exactly one of the three counters and returns true only for a real move.
    bool moveFile(const QString &from, const QString &to)
    {
        if (present(to)) {
            ++result.kept;
            debugLog(QStringLiteral("Folders: kept %1 where it is: %2 already exists").arg(from, to));
            return false;
        }
        QFile file(from);
        // The folders the client's files live in hold keys and passwords.
        const bool folderMade = makeOwnerOnlyPath(QFileInfo(to).path());
        // QFile::rename refuses an existing target, and falls back to copying and deleting when a
        // plain rename fails, as between file systems.
        if (!folderMade || !file.rename(to)) {
            ++result.failed;
            debugLog(QStringLiteral("Folders: cannot move %1 to %2 (%3); left where it is")
                         .arg(from, to, folderMade ? file.errorString() : QStringLiteral("its folder cannot be made")));
            return false;
        }
        ++result.moved;
        debugLog(QStringLiteral("Folders: moved %1 to %2").arg(from, to));
        return true;
    }

    static void removeEmptyFolders(QString folder, int levels)
    {
        for (; levels > 0 && QDir().rmdir(folder); --levels)
            folder = QFileInfo(folder).path();
    }
};

} // namespace

OldPlacesMove moveFilesFromOldPlaces()
{
    const QString data = appDataDir();
    // Without both target folders nothing is tried or marked, so a later call starts afresh.
    if (data.isEmpty() || appConfigDir().isEmpty())
        return {};
    const QString marker = data + QLatin1Char('/') + doneMarker;
    if (QFileInfo::exists(marker)) {
        OldPlacesMove done;
        done.alreadyDone = true;
        return done;
    }

    Mover mover;
    if (const QString documents = documentsDir(); !documents.isEmpty()) {
        mover.moveFolder(documents + QStringLiteral("/DUVUZERO/SingBox"), data + QStringLiteral("/DUVUZERO/SingBox"), documents);
        mover.moveFolder(documents + QStringLiteral("/VostuVPN/SingBox"), data + QStringLiteral("/VostuVPN/SingBox"), documents);
        mover.moveFolder(documents + QStringLiteral("/QimVPN"), data + QStringLiteral("/QimVPN"), documents);
    }
    // Earlier versions honoured DUVUZERO_CONFIG_DIR and DUVUZERO_DATA_DIR as
    // they are honoured now: with either set, that file has not moved.
    const QString configBase = xdgConfigHome();
    const QString dataBase = xdgDataHome();
    // With an override set, the old path passed is the current one, which movePreferences sees as
    // the same place and skips. With only DUVUZERO_DATA_DIR set, just the store can move.
    if (!configBase.isEmpty() && !dataBase.isEmpty())
        mover.movePreferences(qEnvironmentVariableIsEmpty("DUVUZERO_CONFIG_DIR")
                                  ? configBase + earlierAppFolder + QStringLiteral("/preferences.json")
                                  : Preferences::defaultStoreFile(),
                              qEnvironmentVariableIsEmpty("DUVUZERO_DATA_DIR")
                                  ? dataBase + earlierAppFolder + QStringLiteral("/preferences.key")
                                  : Preferences::defaultKeyFile());

    // Kept files do not hold the marker back, since another run would meet the same files at the
    // target.
    if (mover.found && mover.result.failed == 0)
        writePrivateFile(marker, QByteArrayLiteral("Files of earlier versions were moved here; what stayed behind is in the log.\n"));
    return mover.result;
}

} // namespace duvuzero
