// seccomp_exec MODE PROGRAM [ARGUMENTS...]: runs PROGRAM under a seccomp
// filter that takes away what a restricted system gives no service, for
// tests of the tunnel service there. Needs root (or no_new_privs).
//   no-clone3         clone3 fails with ENOSYS, as under systemd's
//                     RestrictNamespaces= (seccomp cannot read clone3's
//                     flags); clone(2) and its namespaces stay allowed
//   no-pid-namespace  that, and clone or unshare asking for a new pid
//                     namespace fails with EPERM, as in a container that
//                     allows none
// Exits 2 when it cannot (an unknown mode, a machine it knows no filter for).
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned machine = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned machine = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned machine = 0;
#endif

constexpr unsigned allow = SECCOMP_RET_ALLOW;
constexpr unsigned errorOf(int error)
{
    return SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA);
}

sock_filter statement(unsigned short code, unsigned value)
{
    return BPF_STMT(code, value);
}

sock_filter jump(unsigned short code, unsigned value, unsigned char ifTrue, unsigned char ifFalse)
{
    return BPF_JUMP(code, value, ifTrue, ifFalse);
}

// The first argument's low 32 bits (the flags of clone and unshare) on a
// little-endian machine.
constexpr unsigned firstArgumentLow = offsetof(seccomp_data, args);

std::vector<sock_filter> filterFor(bool noPidNamespace)
{
    std::vector<sock_filter> program{
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, machine, 1, 0),
        statement(BPF_RET | BPF_K, allow),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        statement(BPF_RET | BPF_K, errorOf(ENOSYS)),
    };
    if (noPidNamespace) {
        program.insert(program.end(), {
            jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
            jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 0, 3),
            statement(BPF_LD | BPF_W | BPF_ABS, firstArgumentLow),
            jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWPID, 0, 1),
            statement(BPF_RET | BPF_K, errorOf(EPERM)),
        });
    }
    program.push_back(statement(BPF_RET | BPF_K, allow));
    return program;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || machine == 0) {
        std::fprintf(stderr, "usage: seccomp_exec no-clone3|no-pid-namespace PROGRAM [ARGUMENTS...]"
                             " (x86_64, aarch64)\n");
        return 2;
    }
    const bool noPidNamespace = std::strcmp(argv[1], "no-pid-namespace") == 0;
    if (!noPidNamespace && std::strcmp(argv[1], "no-clone3") != 0) {
        std::fprintf(stderr, "seccomp_exec: unknown mode %s\n", argv[1]);
        return 2;
    }
    std::vector<sock_filter> program = filterFor(noPidNamespace);
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0) {
        std::fprintf(stderr, "seccomp_exec: cannot install the filter: %s\n", std::strerror(errno));
        return 2;
    }
    ::execv(argv[2], argv + 2);
    std::fprintf(stderr, "seccomp_exec: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 127;
}
