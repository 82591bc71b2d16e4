// Every test program keeps the client's folders away from the user's real
// ones: before main runs, the XDG data, config and runtime folders and the
// documents folder (where the client looks for files of earlier versions)
// point into one fresh temporary folder of this process, removed at its end.
// The client's own overrides are cleared, so a developer's settings do not
// leak in. A test that needs folders of its own sets them over these.
//
// The test support library is static: its programs pull this unit in by the
// symbol below (tests/CMakeLists.txt names it to the linker).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

extern "C" {
extern const int duvuzero_sandboxed_folders;
const int duvuzero_sandboxed_folders = 1;
}

namespace {

struct SandboxedFolders {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/duvuzero-test-XXXXXX")};

    SandboxedFolders()
    {
        if (!root.isValid()) {
            std::fprintf(stderr, "cannot make the test's own folders: %s\n", qPrintable(root.errorString()));
            std::abort();
        }
        const struct {
            const char *variable;
            const char *folder;
        } folders[] = {{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                       {"XDG_RUNTIME_DIR", "runtime"}, {"DUVUZERO_DOCUMENTS_DIR", "documents"}};
        for (const auto &[variable, folder] : folders) {
            const QString path = root.filePath(QString::fromLatin1(folder));
            if (!QDir().mkpath(path) || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
                std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
                std::abort();
            }
            qputenv(variable, QFile::encodeName(path));
        }
        qunsetenv("DUVUZERO_DATA_DIR");
        qunsetenv("DUVUZERO_CONFIG_DIR");
    }
};

const SandboxedFolders sandboxedFolders;

} // namespace
