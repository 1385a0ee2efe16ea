#include "platform/ScriptSandbox.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace ovra::ScriptSandbox {

namespace {

[[noreturn]] void fail(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

void keepOnlyTimeZone()
{
    const char* tz = std::getenv("TZ");
    std::string zone = tz ? tz : "";
    ::clearenv();
    if (tz)
        ::setenv("TZ", zone.c_str(), 1);
}

void errorToNull()
{
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        fail(errno, "couldn't open the null device");
    if (::dup2(null, 2) < 0)
        fail(errno, "couldn't redirect standard error");
    ::close(null);
}

std::size_t addressSpaceInUse()
{
    FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        fail(errno, "couldn't read the memory in use");
    unsigned long pages = 0;
    int read = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    if (read != 1)
        fail(EIO, "couldn't read the memory in use");
    return std::size_t(pages) * std::size_t(::sysconf(_SC_PAGESIZE));
}

void closeDescriptorsAbove2()
{
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
    long most = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (most > 0 ? most : 65536); ++fd)
        ::close(int(fd));
}

void limit(int resource, rlim_t value, const char* what)
{
    rlimit r{value, value};
    if (::setrlimit(resource, &r) != 0)
        fail(errno, what);
}

void loadFilter()
{
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        fail(ENOMEM, "couldn't make the system-call filter");
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    int rc = 0;
    auto deny = [&](int call) {
        if (rc == 0)
            rc = ::seccomp_rule_add(filter, refuse, call, 0);
    };
    // Paths: opening, creating, renaming, removing and changing modes or owners. The stat calls
    // stay open: glibc's fstat is newfstatat on a descriptor.
    for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(open_by_handle_at),
                     SCMP_SYS(name_to_handle_at), SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2),
                     SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rmdir), SCMP_SYS(mkdir), SCMP_SYS(mkdirat),
                     SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink),
                     SCMP_SYS(symlinkat), SCMP_SYS(truncate), SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat),
                     SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat)})
        deny(call);
    // Network and other processes.
    for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork),
                     SCMP_SYS(vfork), SCMP_SYS(ptrace)})
        deny(call);
    // clone only for threads. clone3 passes its flags in memory the filter can't read: answering
    // "not implemented" makes glibc fall back to clone, which the filter can judge.
    if (rc == 0)
        rc = ::seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    if (rc == 0)
        rc = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    if (rc == 0)
        rc = ::seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    if (rc == 0)
        rc = ::seccomp_load(filter);
    ::seccomp_release(filter);
    if (rc != 0)
        fail(-rc, "couldn't load the system-call filter");
}

} // namespace

void enter(std::size_t margin)
{
    keepOnlyTimeZone();
    errorToNull();
    closeDescriptorsAbove2();
    std::size_t inUse = addressSpaceInUse();
    limit(RLIMIT_CORE, 0, "couldn't turn core files off");
    limit(RLIMIT_AS, rlim_t(inUse + margin), "couldn't limit the address space");
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        fail(errno, "couldn't turn core files off");
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        fail(errno, "couldn't drop new privileges");
    loadFilter();
}

} // namespace ovra::ScriptSandbox
