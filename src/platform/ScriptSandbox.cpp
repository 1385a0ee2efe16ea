#include "platform/ScriptSandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

// The sanitizer builds (AddressSanitizer, with UndefinedBehaviorSanitizer beside it) run their
// runtime inside the child too; see allowSanitizerRuntime().
#if defined(__SANITIZE_ADDRESS__)
#define OVRA_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVRA_SANITIZER_RUNTIME 1
#endif
#endif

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

// Landlock's rights by the ABI that brought them: the file rights of 1 to 3 and 5, TCP of 4, and
// the scopes of 6 (abstract sockets and signals outside the domain).
struct LandlockRuleset {
    std::uint64_t fs = 0;
    std::uint64_t net = 0;
    std::uint64_t scoped = 0;
};

// An empty Landlock ruleset, where the kernel has Landlock: no path may be opened, made or
// removed, no TCP port bound or connected, no process outside signalled, whatever the filter
// below lets through. It binds this thread and those it starts later (the filter binds them all).
void restrictWithLandlock()
{
    long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0) {
        // A kernel built without it, or booted with it off.
        if (errno == ENOSYS || errno == EOPNOTSUPP)
            return;
        fail(errno, "couldn't ask for Landlock");
    }
    LandlockRuleset ruleset;
    ruleset.fs = (std::uint64_t(1) << 13) - 1;
    if (abi >= 2)
        ruleset.fs |= std::uint64_t(1) << 13;  // refer
    if (abi >= 3)
        ruleset.fs |= std::uint64_t(1) << 14;  // truncate
    if (abi >= 5)
        ruleset.fs |= std::uint64_t(1) << 15;  // ioctl on devices
    if (abi >= 4)
        ruleset.net = 0x3;  // bind and connect over TCP
    if (abi >= 6)
        ruleset.scoped = 0x3;  // abstract UNIX sockets and signals
    std::size_t size = abi >= 6 ? sizeof ruleset : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
    int fd = int(::syscall(SYS_landlock_create_ruleset, &ruleset, size, 0));
    if (fd < 0) {
        if (errno == ENOSYS || errno == EOPNOTSUPP)
            return;
        fail(errno, "couldn't make the Landlock ruleset");
    }
    int rc = int(::syscall(SYS_landlock_restrict_self, fd, 0));
    int error = errno;
    ::close(fd);
    if (rc != 0)
        fail(error, "couldn't apply the Landlock ruleset");
}

#ifdef OVRA_SANITIZER_RUNTIME
// What the sanitizer runtime itself does in the child, narrowed as far as the filter can judge;
// the ordinary build lets none of it through.
// - A new thread's start asks pthread_getattr_np for its stack, which reads the thread's CPU set
//   too: "not implemented" makes glibc leave the set out and succeed, so nothing is revealed.
// - The check of a virtual call's dynamic type tests whether the object's memory is readable by
//   writing it into a fresh pipe (pipe2 with no flags), then closes both ends.
// The leak check is not among them: it runs at exit(), and the child only ever ends through _exit()
// or a signal, so it never runs there (it would need ptrace and /proc). The child's code is checked
// for leaks where it runs in the test process instead.
int allowSanitizerRuntime(scmp_filter_ctx filter)
{
    int rc = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(sched_getaffinity), 0);
    if (rc == 0)
        rc = ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(pipe2), 1, SCMP_A1(SCMP_CMP_EQ, 0));
    return rc;
}
#endif

// An allow-list: what the child does once the engine is warm (memory, the locks and starts of its
// threads, clocks and sleeping, its own signals, and reading and writing the descriptors it holds).
// Any other call kills the process. Calls a library may try on its own and cope with (opening,
// examining, making or removing paths, sockets, anonymous files, starting programs or processes)
// fail with EPERM instead: the engine asks for its heap as an anonymous file first, then maps
// plain memory.
void loadFilter()
{
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        fail(ENOMEM, "couldn't make the system-call filter");
    int rc = 0;
    auto rule = [&](uint32_t action, int call) {
        if (rc == 0)
            rc = ::seccomp_rule_add(filter, action, call, 0);
    };
    for (int call : {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(fcntl),
                     // memory
                     SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect),
                     SCMP_SYS(madvise),
                     // threads and their locks
                     SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
                     SCMP_SYS(gettid), SCMP_SYS(getpid), SCMP_SYS(getrlimit), SCMP_SYS(exit), SCMP_SYS(exit_group),
                     SCMP_SYS(restart_syscall),
                     // time
                     SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
                     SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
                     // signals of its own, and the random seed
                     SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
                     SCMP_SYS(getrandom)})
        rule(SCMP_ACT_ALLOW, call);
    // abort() and raise() signal this process only; limits are read, of this process only.
    if (rc == 0)
        rc = ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, uint64_t(::getpid())));
    if (rc == 0)
        rc = ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                                SCMP_A2(SCMP_CMP_EQ, 0));

    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(rename),
                     SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rmdir),
                     SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(link),
                     SCMP_SYS(linkat), SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(truncate), SCMP_SYS(chmod),
                     SCMP_SYS(fchmod), SCMP_SYS(fchmodat), SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown),
                     SCMP_SYS(fchownat), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
                     SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(readlink),
                     SCMP_SYS(readlinkat), SCMP_SYS(memfd_create), SCMP_SYS(socket), SCMP_SYS(socketpair),
                     SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork)})
        rule(refuse, call);
    // clone only for threads. clone3 passes its flags in memory the filter can't read: answering
    // "not implemented" makes glibc fall back to clone, which the filter can judge.
    if (rc == 0)
        rc = ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    if (rc == 0)
        rc = ::seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
#ifdef OVRA_SANITIZER_RUNTIME
    if (rc == 0)
        rc = allowSanitizerRuntime(filter);
#endif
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
    restrictWithLandlock();
    loadFilter();
}

} // namespace ovra::ScriptSandbox
