// Files relative to an open folder.
#include "service/folder_files.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray randomName(int length)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(length, Qt::Uninitialized);
    for (char &c : name)
        c = letters[QRandomGenerator::system()->bounded(int(sizeof(letters) - 1))];
    return name;
}

bool writeAll(int fd, const QByteArray &content)
{
    const char *data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

std::optional<QByteArray> readRegularFile(int folder, const char *name, qsizetype maxBytes)
{
    const UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes)
        return std::nullopt;
    // One byte more than allowed tells a file that grew since.
    QByteArray content(maxBytes + 1, Qt::Uninitialized);
    qsizetype have = 0;
    while (have < content.size()) {
        const ssize_t got = ::read(file.get(), content.data() + have, size_t(content.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        have += got;
    }
    if (have > maxBytes)
        return std::nullopt;
    content.truncate(have);
    return content;
}

bool replaceFile(int folder, const char *name, const QByteArray &content)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray temporary = '.' + QByteArray(name) + '.' + randomName(8);
        UniqueFd file(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600));
        if (!file.valid()) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = writeAll(file.get(), content) && ::fsync(file.get()) == 0
            && ::close(file.release()) == 0;
        if (written && ::renameat(folder, temporary.constData(), folder, name) == 0)
            return true;
        const int error = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

} // namespace duvuzero
