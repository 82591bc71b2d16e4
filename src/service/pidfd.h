#pragma once
// A process held by a pidfd: opened and signalled through the system calls
// themselves (Debian 12's <sys/pidfd.h> declares them without C linkage).
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace duvuzero {

// A pidfd of process `pid` (close-on-exec), or -1 with errno.
inline int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Sends `signal` to the process of `pidfd`; false with errno when it has ended.
inline bool signalPidfd(int pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

} // namespace duvuzero
