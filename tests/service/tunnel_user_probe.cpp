// tunnel_user_probe: what a tunnel program taken over could do to its
// folder, for the tests of the tunnel's folders. Run as the tunnel user; it
// says what it did in one line and exits 0 (2 on a wrong command line).
//   plant DIR TARGET NAME...   puts a link to TARGET at DIR/NAME (in place
//                              of what is there)
//   replant DIR TARGET SECONDS NAME...
//                              keeps a link to TARGET at each DIR/NAME,
//                              putting it back whenever it goes; says
//                              "planting" once one is in, and ends when none
//                              could be put in for 2 s, or after SECONDS
//   nest DIR LEVELS LENGTH     folders in folders, LEVELS deep, each name
//                              LENGTH letters, a file "bottom" at the end
//   files DIR COUNT            makes DIR and COUNT small files in it
//   fill FILE BYTES            writes up to BYTES into FILE
//   entries DIR COUNT          makes up to COUNT empty files in DIR
//   race DIR A B SECONDS       swaps A and B of DIR (renameat2 with
//                              RENAME_EXCHANGE) as fast as it can; says
//                              "racing" once a swap worked, and ends when
//                              DIR is gone, after 2 s of failed swaps, or
//                              after SECONDS
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string errorName(int error)
{
    return error == ENOSPC ? "ENOSPC" : error == ENOENT ? "ENOENT" : error == 0 ? "none" : std::strerror(error);
}

int plant(int argc, char **argv)
{
    const std::string dir = argv[2];
    int planted = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string path = dir + "/" + argv[i];
        ::unlink(path.c_str());
        if (::symlink(argv[3], path.c_str()) == 0)
            ++planted;
    }
    std::printf("planted %d\n", planted);
    return 0;
}

int replant(int argc, char **argv)
{
    const std::string dir = argv[2];
    const Clock::time_point end = Clock::now() + std::chrono::seconds(std::atol(argv[4]));
    Clock::time_point lastIn = Clock::now();
    long long planted = 0;
    for (unsigned long round = 0;; ++round) {
        for (int i = 5; i < argc; ++i) {
            const std::string path = dir + "/" + argv[i];
            struct stat info {};
            bool in = ::symlink(argv[3], path.c_str()) == 0;
            if (in && planted++ == 0) {
                std::printf("planting\n");
                std::fflush(stdout);
            }
            if (!in && errno == EEXIST && ::lstat(path.c_str(), &info) == 0) {
                in = S_ISLNK(info.st_mode);
                // Whatever else is there makes way for the link.
                if (!in)
                    ::unlink(path.c_str());
            }
            if (in)
                lastIn = Clock::now();
        }
        if (round % 256 == 0) {
            const Clock::time_point now = Clock::now();
            if (now > end || now - lastIn > std::chrono::seconds(2))
                break;
        }
    }
    std::printf("planted %lld times\n", planted);
    return 0;
}

int nest(const char *dir, long levels, long length)
{
    const std::string name(size_t(length), 'n');
    long made = 0;
    if (::chdir(dir) == 0) {
        for (; made < levels; ++made) {
            if (::mkdir(name.c_str(), 0700) != 0 || ::chdir(name.c_str()) != 0)
                break;
        }
    }
    const int file = made == levels ? ::open("bottom", O_WRONLY | O_CREAT | O_EXCL, 0600) : -1;
    std::printf("nested %ld%s\n", made, file >= 0 ? " bottom" : "");
    return 0;
}

int files(const char *dir, long count)
{
    ::mkdir(dir, 0700);
    long made = 0;
    for (long i = 0; i < count; ++i) {
        const std::string path = std::string(dir) + "/file-" + std::to_string(i);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (file >= 0 && ::write(file, "x\n", 2) == 2)
            ++made;
        if (file >= 0)
            ::close(file);
    }
    std::printf("files %ld\n", made);
    return 0;
}

int fill(const char *path, long long bytes)
{
    const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    static char chunk[65536];
    std::memset(chunk, 'f', sizeof chunk);
    long long written = 0;
    int error = file < 0 ? errno : 0;
    while (file >= 0 && written < bytes) {
        const ssize_t n = ::write(file, chunk, size_t(std::min<long long>(sizeof chunk, bytes - written)));
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += n;
    }
    if (file >= 0 && error == 0 && ::fsync(file) != 0)
        error = errno;
    std::printf("wrote %lld error %s\n", written, errorName(error).c_str());
    return 0;
}

int entries(const char *dir, long count)
{
    long made = 0;
    int error = 0;
    for (; made < count; ++made) {
        const std::string path = std::string(dir) + "/entry-" + std::to_string(made);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (file < 0) {
            error = errno;
            break;
        }
        ::close(file);
    }
    std::printf("made %ld error %s\n", made, errorName(error).c_str());
    return 0;
}

int race(const char *dir, const char *a, const char *b, long seconds)
{
    const int folder = ::open(dir, O_RDONLY | O_DIRECTORY);
    if (folder < 0) {
        std::printf("exchanges 0 (%s)\n", std::strerror(errno));
        return 0;
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    Clock::time_point lastSwap = Clock::now();
    long long swaps = 0;
    for (unsigned long round = 0;; ++round) {
        if (::renameat2(folder, a, folder, b, RENAME_EXCHANGE) == 0) {
            if (swaps++ == 0) {
                std::printf("racing\n");
                std::fflush(stdout);
            }
            lastSwap = Clock::now();
        }
        if (round % 1024 == 0) {
            struct stat info {};
            const Clock::time_point now = Clock::now();
            if (now > end || ::fstat(folder, &info) != 0 || info.st_nlink == 0
                || now - lastSwap > std::chrono::seconds(2))
                break;
        }
    }
    std::printf("exchanges %lld\n", swaps);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "plant" && argc >= 5)
        return plant(argc, argv);
    if (command == "replant" && argc >= 6)
        return replant(argc, argv);
    if (command == "nest" && argc == 5)
        return nest(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    if (command == "files" && argc == 4)
        return files(argv[2], std::atol(argv[3]));
    if (command == "fill" && argc == 4)
        return fill(argv[2], std::atoll(argv[3]));
    if (command == "entries" && argc == 4)
        return entries(argv[2], std::atol(argv[3]));
    if (command == "race" && argc == 6)
        return race(argv[2], argv[3], argv[4], std::atol(argv[5]));
    std::fprintf(stderr, "usage: tunnel_user_probe plant|replant|nest|files|fill|entries|race ...\n");
    return 2;
}
