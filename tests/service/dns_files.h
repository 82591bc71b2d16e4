#pragma once
// The files of the service's DNS tests: reading one whole, writing one,
// and writing the hook's record as the hook does (a new file renamed over
// the old, so the service never reads half of it).
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

namespace duvuzero::testing {

inline QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

[[nodiscard]] inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

[[nodiscard]] inline bool writeRecord(const QString &path, const QByteArray &content)
{
    const QString temporary = path + QStringLiteral(".new");
    return writeFile(temporary, content)
        && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace duvuzero::testing
