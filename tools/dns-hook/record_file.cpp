/*
 * Writes and syncs a temporary file before renaming it over the target, so a failed write leaves
 * the existing record untouched.
 */
#include "record_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dnshook {

bool replaceFile(const std::string &path, const std::string &content, std::string &error)
{
    // The same folder means the same file system, which rename needs.
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    // O_EXCL refuses a name that already exists, links included, and 0600 keeps others from
    // reading the file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = std::string("cannot create the record: ") + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    const bool complete = written == content.size() && ::fsync(fd) == 0;
    // Saved now because close may change errno before the message is built.
    const int writeErrno = errno;
    ::close(fd);
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::string("cannot write the record: ") + std::strerror(complete ? errno : writeErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace dnshook
