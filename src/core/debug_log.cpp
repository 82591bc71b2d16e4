/*
 * Writes each line to stderr unless silenced, to the log file if one is open, and to every
 * registered LogCapture. Both environment settings are read once, on first use, so later changes
 * have no effect. Captures add and remove themselves, as the list holds plain pointers.
 */
#include "core/debug_log.h"

#include <QFile>
#include <QList>

#include <cstdio>
#include <memory>

namespace duvuzero {

namespace {

QList<LogCapture *> &captures()
{
    static QList<LogCapture *> list;
    return list;
}

QFile *logFile()
{
    static std::unique_ptr<QFile> file = [] {
        const QString path = qEnvironmentVariable("DUVUZERO_LOG_FILE");
        if (path.isEmpty())
            return std::unique_ptr<QFile>();
        auto opened = std::make_unique<QFile>(path);
        if (!opened->open(QIODevice::Append | QIODevice::Text)) {
            // Printed directly, because debugLog would re-enter this static's initialisation. The
            // null result is kept, so opening is not tried again.
            std::fprintf(stderr, "debug log: cannot open %s\n", qPrintable(path));
            return std::unique_ptr<QFile>();
        }
        opened->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return opened;
    }();
    return file.get();
}

bool quietStderr()
{
    // Only a value that reads as the integer 1 silences stderr; "true" does not.
    static const bool quiet = qEnvironmentVariableIntValue("DUVUZERO_LOG_QUIET") == 1;
    return quiet;
}

} // namespace

void debugLog(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    if (!quietStderr()) {
        std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stderr);
        std::fputc('\n', stderr);
    }
    if (QFile *file = logFile()) {
        file->write(utf8);
        file->write("\n");
        // Flushed per line so that a later crash does not lose it.
        file->flush();
    }
    for (LogCapture *capture : std::as_const(captures()))
        capture->m_lines.append(line);
}

LogCapture::LogCapture()
{
    captures().append(this);
}

LogCapture::~LogCapture()
{
    captures().removeOne(this);
}

bool LogCapture::mentions(const QString &fragment) const
{
    for (const QString &line : m_lines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

} // namespace duvuzero
