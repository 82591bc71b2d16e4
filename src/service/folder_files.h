#pragma once
// Files relative to a folder the service holds open: the pieces the tunnel's
// folders and the kill switch's files share. Nothing here goes by a path
// through folders another user may change, and nothing follows a link.
#include <QByteArray>
#include <QString>

#include <optional>

namespace duvuzero {

// A file descriptor that is closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The last error of the system as words ("Permission denied").
QString systemError(int error);

// `length` letters and digits from the system's random source.
QByteArray randomName(int length);

// Writes all of `content`; false (errno set) when it could not.
bool writeAll(int fd, const QByteArray &content);

// The content of `name` in the open folder `folder` when it is a regular
// file of at most `maxBytes`; none when it is missing, a link, anything but
// a regular file, larger, or unreadable. Never blocks on a FIFO.
std::optional<QByteArray> readRegularFile(int folder, const char *name, qsizetype maxBytes);

// Replaces `name` in `folder` with a regular file holding `content` (0600):
// written under a fresh name made with O_EXCL, then renamed over `name`, so a
// link at `name` is replaced, never followed. False when it could not.
bool replaceFile(int folder, const char *name, const QByteArray &content);

} // namespace duvuzero
