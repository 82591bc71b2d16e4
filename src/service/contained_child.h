#pragma once
// The child's side of a contained start (contained_process.h): what it does
// between the clone and the exec of the program. It runs in a copy of the
// service made by a raw clone, beside the copies of the service's other
// threads' state: it makes system calls only (no allocation, no lock, no
// libc function that keeps state), so everything it needs is prepared
// before the clone.
#include <linux/capability.h>
#include <sys/types.h>

#include <QString>

namespace duvuzero::contained {

struct ChildPlan {
    const char *program = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    // Empty: the service's working folder.
    const char *folder = nullptr;
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    // The capability sets it keeps, and the ones raised as ambient.
    __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3] = {};
    const int *ambient = nullptr;
    int ambientCount = 0;
    // Its standard input (/dev/null), its standard output and error (the
    // write end of the service's pipe), where a failure is reported (closed
    // at exec), and the lifeline: its read end; the write end the service
    // holds, whose copy the child closes first.
    int input = -1;
    int output = -1;
    int report = -1;
    int lifeline = -1;
    int lifelineOfService = -1;
};

// The step that failed, written to `report` with errno; the child then
// exits with 127 and the service reaps it.
enum class Step : int {
    setgroups = 1,
    setresgid,
    keepcaps,
    setresuid,
    pdeathsig,
    serviceGone,
    capset,
    ambient,
    noNewPrivs,
    chdir,
    standardFiles,
    closeFiles,
    exec,
};

struct Failure {
    int step = 0;
    int error = 0;
};

// Never returns: the program runs, or the child exits with 127.
[[noreturn]] void runChild(const ChildPlan &plan);

// The reason a start fails, for the service's answer.
QString describe(const Failure &failure, const QString &program, const QString &folder);

} // namespace duvuzero::contained
