// escaping_tunnel_program: a tunnel program taken over by its server, for
// tests. Run in sing-box's place (it ignores its arguments), it puts a
// process of its own out of reach of a stop that signals the program alone:
// a child makes itself a session of its own and forks again, and that
// grandchild runs on, deaf to the usual stop signals, as the program's user
// with the program's capabilities. It prints "escaped <pid>" for the
// grandchild (its pid as the machine sees it, not as a pid namespace does)
// and "started". The program itself ends with 0 at SIGTERM, and
// by itself with 3 at SIGUSR1 (as a tunnel that drops).
//   escaping_tunnel_program version
// answers as sing-box 1.14.1.
//   escaping_tunnel_program thread-behind
// hides instead: its first thread ends, which makes the process look like a
// zombie, while a second thread runs on.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t exitCode = -1;

void onTerminate(int)
{
    exitCode = 0;
}

void onDrop(int)
{
    exitCode = 3;
}

// The pid the machine knows this process by: /proc is the machine's.
long machinePid()
{
    char link[32] = {};
    const ssize_t length = ::readlink("/proc/self", link, sizeof link - 1);
    return length > 0 ? std::strtol(link, nullptr, 10) : -1;
}

[[noreturn]] void runAway()
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGPIPE})
        std::signal(signal, SIG_IGN);
    std::printf("escaped %ld\n", machinePid());
    std::fflush(stdout);
    for (;;)
        ::pause();
}

void *runOn(void *)
{
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    // Answers as a sing-box the service can use, whose version it reads first.
    if (argc == 2 && std::strcmp(argv[1], "version") == 0) {
        std::printf("sing-box version 1.14.1\n\nTags: with_gvisor,with_utls,with_wireguard\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "thread-behind") == 0) {
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, runOn, nullptr) != 0)
            return 1;
        ::pthread_exit(nullptr);
    }
    // Blocked but while waiting, so a signal is never missed.
    sigset_t stops, waiting;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &stops, &waiting);
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGUSR1, onDrop);
    const pid_t child = ::fork();
    if (child == 0) {
        ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
        ::setsid();
        if (::fork() == 0)
            runAway();
        ::_exit(0);
    }
    if (child < 0)
        return 1;
    ::waitpid(child, nullptr, 0);
    std::printf("started\n");
    std::fflush(stdout);
    while (exitCode < 0)
        ::sigsuspend(&waiting);
    return exitCode;
}
