// The sandbox entered for real, in a forked copy of this test process.
#include "platform/ScriptEngine.h"
#include "platform/ScriptSandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using namespace ovra;

namespace {

std::string outcome(int result)
{
    if (result >= 0)
        return "allowed";
    return errno == EPERM ? "EPERM" : std::strerror(errno);
}

struct Probed {
    std::string output;
    int status = 0;  // as waitpid gives it
};

// Runs `probe` in a forked child after the sandbox: what it writes to standard output, and how it ended.
Probed probed(const std::function<std::string()>& probe)
{
    int out[2];
    if (::pipe(out) != 0)
        return {"no pipe"};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("OVRA_SECRET", "x", 1);
        try {
            ScriptSandbox::enter();
        } catch (const std::exception& e) {
            std::string text = std::string("enter failed: ") + e.what();
            [[maybe_unused]] ssize_t n = ::write(1, text.data(), text.size());
            ::_exit(1);
        }
        std::string text = probe();
        [[maybe_unused]] ssize_t n = ::write(1, text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string all;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(out[0], chunk, sizeof chunk)) > 0)
        all.append(chunk, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {all, status};
}

std::string inSandbox(const std::function<std::string()>& probe) { return probed(probe).output; }

// What the program or the call threw, none when it ran through.
std::optional<std::string> thrownBy(ScriptEngine& engine, std::string_view program)
{
    try {
        engine.evaluate(program);
    } catch (const ScriptError& e) {
        return e.what();
    }
    return std::nullopt;
}

std::optional<std::string> thrownByCall(ScriptEngine& engine, std::string_view name, std::string_view arguments)
{
    try {
        engine.call(name, arguments);
    } catch (const ScriptError& e) {
        return e.what();
    }
    return std::nullopt;
}

} // namespace

TEST(ScriptSandbox, RefusesPathsSocketsProcessesButNotThreads)
{
    // A descriptor the sandbox must close.
    int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    std::string report = inSandbox([] {
        std::string r;
        r += "open=" + outcome(::open("/etc/hostname", O_RDONLY)) + "\n";
        r += "create=" + outcome(::open("/tmp/ovra-sandbox-probe", O_WRONLY | O_CREAT, 0600)) + "\n";
        r += "unlink=" + outcome(::unlink("/tmp/ovra-sandbox-probe")) + "\n";
        r += "mkdir=" + outcome(::mkdir("/tmp/ovra-sandbox-dir", 0700)) + "\n";
        r += "rename=" + outcome(::rename("/tmp/a", "/tmp/b")) + "\n";
        r += "chmod=" + outcome(::chmod("/tmp", 0777)) + "\n";
        r += "socket=" + outcome(::socket(AF_INET, SOCK_STREAM, 0)) + "\n";
        r += "unix=" + outcome(::socket(AF_UNIX, SOCK_STREAM, 0)) + "\n";
        char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
        r += "exec=" + outcome(::execv("/bin/true", argv)) + "\n";
        pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        r += "fork=" + outcome(child) + "\n";
        bool ran = false;
        std::thread([&] { ran = true; }).join();
        r += std::string("thread=") + (ran ? "ran" : "no") + "\n";
        std::string open;
        for (int fd = 0; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) != -1)
                open += std::to_string(fd) + ",";
        r += "fds=" + open + "\n";
        r += std::string("env=") + (std::getenv("OVRA_SECRET") ? "kept" : "gone") + "\n";
        r += std::string("tz=") + (std::getenv("TZ") ? std::getenv("TZ") : "none") + "\n";
        // Far more than the margin: the mapping fails rather than succeeding. Asked of the kernel
        // as malloc asks for a block this size; the sanitizer's allocator would end the process
        // instead of answering null.
        void* big = ::mmap(nullptr, std::size_t(2) << 30, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        r += std::string("huge=") + (big != MAP_FAILED ? "allocated" : "refused") + "\n";
        return r;
    });
    ::close(stray);
    EXPECT_EQ(report, "open=EPERM\ncreate=EPERM\nunlink=EPERM\nmkdir=EPERM\nrename=EPERM\nchmod=EPERM\n"
                      "socket=EPERM\nunix=EPERM\nexec=EPERM\nfork=EPERM\nthread=ran\nfds=0,1,2,\n"
                      "env=gone\ntz=" + std::string(std::getenv("TZ") ? std::getenv("TZ") : "none") +
                      "\nhuge=refused\n");
}

// Native code inside the child (an engine bug is enough) trying what a deny-list let through: each
// call is refused, or the filter kills the process.
TEST(ScriptSandbox, CallsOutsideTheAllowListAreRefusedOrKillTheProcess)
{
    // Asked out here: inside, getppid() itself is outside the list.
    const pid_t parent = ::getpid();
    std::string created = "/tmp/ovra-sandbox-probe-" + std::to_string(parent);
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    struct Case {
        const char* call;
        std::function<long()> attempt;
    };
    const Case cases[] = {
        {"io_uring_setup", [] {
             io_uring_params params{};
             return ::syscall(SYS_io_uring_setup, 8, &params);
         }},
        {"pidfd_open", [=] { return ::syscall(SYS_pidfd_open, parent, 0); }},
        {"pidfd_getfd", [] { return ::syscall(SYS_pidfd_getfd, 0, 0, 0); }},
        {"memfd_create", [] { return ::syscall(SYS_memfd_create, "probe", 0); }},
        {"socket inet", [] { return long(::socket(AF_INET, SOCK_STREAM, 0)); }},
        {"socket unix", [] { return long(::socket(AF_UNIX, SOCK_DGRAM, 0)); }},
        {"open to create", [&] { return ::syscall(SYS_open, created.c_str(), O_WRONLY | O_CREAT, 0600); }},
        {"openat to create", [&] { return ::syscall(SYS_openat, AT_FDCWD, created.c_str(), O_WRONLY | O_CREAT, 0600); }},
        {"open to read", [] { return ::syscall(SYS_open, "/etc/hostname", O_RDONLY); }},
        {"openat to read", [] { return ::syscall(SYS_openat, AT_FDCWD, "/etc/hostname", O_RDONLY); }},
        {"execve", [] {
             char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
             return ::syscall(SYS_execve, "/bin/true", argv, nullptr);
         }},
        {"ptrace", [=] { return ::ptrace(PTRACE_ATTACH, parent, nullptr, nullptr); }},
        {"process_vm_readv", [=] {
             static char here[16], there[16];
             iovec local{here, sizeof here}, remote{there, sizeof there};
             return long(::process_vm_readv(parent, &local, 1, &remote, 1, 0));
         }},
        {"kill the parent", [=] { return long(::kill(parent, 0)); }},
        {"pipe with flags", [] {
             int fds[2];
             return long(::pipe2(fds, O_CLOEXEC));
         }},
        {"the parent's CPU set", [=] {
             cpu_set_t set;
             return long(::sched_getaffinity(parent, sizeof set, &set));
         }},
        {"prlimit of the parent", [=] {
             // Its own limit again, so that nothing changes should the call go through.
             return ::syscall(SYS_prlimit64, parent, RLIMIT_NOFILE, &files, nullptr);
         }},
    };
    for (const Case& c : cases) {
        Probed result = probed([&] {
            long r = c.attempt();
            return r >= 0 ? std::string("allowed") : errno == EPERM ? std::string("EPERM") : std::string(std::strerror(errno));
        });
        bool killed = WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSYS;
        // "Not implemented" refuses as well (what the sanitizer builds answer for a CPU set).
        bool refused = result.output == "EPERM" || result.output == std::strerror(ENOSYS);
        EXPECT_TRUE(killed || refused)
            << c.call << ": " << (result.output.empty() ? "ended with status " + std::to_string(result.status) : result.output);
    }
    EXPECT_FALSE(std::filesystem::exists(created));
}

TEST(ScriptSandbox, AWarmedEngineKeepsWorkingInside)
{
    // The engine exists before the sandbox (in the parent's image, then forked), as in the child.
    ScriptEngine engine;
    engine.warmUp();
    std::string inside = inSandbox([&] {
        auto error = thrownBy(engine, "var d = new Date(2026, 0, 5, 9); if (d.getHours() !== 9) throw 'hours';"
                                      "JSON.stringify({a: /x+/.exec('xx')[0]}); [3, 1].sort();");
        return error ? *error : std::string("ok");
    });
    EXPECT_EQ(inside, "ok");
}

TEST(ScriptEngine, OnlyTheLanguageItselfIsThere)
{
    ScriptEngine engine;
    for (const char* name : {"print", "console", "Qt", "require", "XMLHttpRequest", "setTimeout", "setInterval",
                             "gc", "fetch", "process", "qsTr"}) {
        auto error = thrownBy(engine, std::string("if (typeof ") + name + " !== 'undefined') throw 'present';");
        EXPECT_FALSE(error) << name << ": " << *error;
    }
    auto dynamicImport = thrownBy(engine, "import('/etc/passwd')");
    EXPECT_TRUE(dynamicImport);
    auto staticImport = thrownBy(engine, "import x from '/etc/passwd';");
    EXPECT_TRUE(staticImport);
}

TEST(ScriptEngine, ErrorTexts)
{
    ScriptEngine engine;
    struct Case {
        const char* program;
        const char* starts;
        const char* ends;
    };
    for (const Case& c : std::vector<Case>{
             {"\n\nthrow new Error('bad');", "Error: bad", "(line 3)"},
             {"throw 'plain';", "plain", "plain"},
             {"throw undefined;", "undefined", "undefined"},
             {"var x = ;", "SyntaxError", "(line 1)"},
             {"\nnope();", "ReferenceError", "(line 2)"},
         }) {
        auto error = thrownBy(engine, c.program);
        ASSERT_TRUE(error) << c.program;
        EXPECT_TRUE(error->starts_with(c.starts)) << c.program << " → " << *error;
        EXPECT_TRUE(error->ends_with(c.ends)) << c.program << " → " << *error;
    }
    ASSERT_FALSE(thrownBy(engine, "function f(a, b) { if (a + b !== 3) throw 'sum'; }\nfunction g() { throw 5; }"));
    EXPECT_FALSE(thrownByCall(engine, "f", "[1, 2]"));
    EXPECT_EQ(thrownByCall(engine, "g", "[]"), "5");
    EXPECT_FALSE(thrownByCall(engine, "undefinedName", "[]"));
    EXPECT_TRUE(thrownBy(engine, "var notCallable = {};") == std::nullopt);
    EXPECT_TRUE(thrownByCall(engine, "notCallable", "[]"));
    // A program that replaces the built-ins doesn't change how calls are made.
    ASSERT_FALSE(thrownBy(engine, "JSON.parse = function () { throw 'broken'; }; Reflect.apply = null;"));
    EXPECT_FALSE(thrownByCall(engine, "f", "[1, 2]"));
}
