// The preferences store file as a damaged disk or another program may leave
// it. A store either reads, and then the client's own writing of it reads
// back as the same entries, or it is set aside as damaged and the store
// starts empty.
#include "core/preferences.h"
#include "core/preferences_file.h"
#include "fuzz_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace duvuzero;

namespace {

QTemporaryDir *folder = nullptr;

bool sameContents(const StoreContents &a, const StoreContents &b)
{
    return a.values == b.values && a.secrets == b.secrets;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("DUVUZERO_LOG_QUIET", "1", 1);
    folder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString store = folder->filePath(QStringLiteral("store.json"));
    QFile file(store);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
               "the fuzz input is written");
    file.close();

    const StoreContents contents = readStoreFile(store, &Preferences::isSecretKey);
    const bool empty = contents.values.empty() && contents.secrets.empty();
    if (!empty || QFile::exists(store)) {
        FUZZ_CHECK(writeStoreFile(store, contents), "a store that reads is written");
        const StoreContents again = readStoreFile(store, &Preferences::isSecretKey);
        FUZZ_CHECK(sameContents(again, contents), "a written store reads back unchanged");
        FUZZ_CHECK(QFile::exists(store), "a written store is never set aside");
    }
    // Damaged stores are kept aside under new names: start each input afresh.
    for (const QString &name : QDir(folder->path()).entryList(QDir::Files))
        QFile::remove(folder->filePath(name));
    return 0;
}
