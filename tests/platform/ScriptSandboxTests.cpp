// The sandbox entered for real, in a forked copy of this test process.
#include "platform/ScriptEngine.h"
#include "platform/ScriptSandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Runs `probe` in a forked child after the sandbox; what it writes to standard output comes back.
std::string inSandbox(const std::function<std::string()>& probe)
{
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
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
    return all;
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
        // Far more than the margin: the allocation fails rather than succeeding.
        void* big = ::malloc(std::size_t(2) << 30);
        r += std::string("huge=") + (big ? "allocated" : "refused") + "\n";
        return r;
    });
    ::close(stray);
    EXPECT_EQ(report, "open=EPERM\ncreate=EPERM\nunlink=EPERM\nmkdir=EPERM\nrename=EPERM\nchmod=EPERM\n"
                      "socket=EPERM\nunix=EPERM\nexec=EPERM\nfork=EPERM\nthread=ran\nfds=0,1,2,\n"
                      "env=gone\ntz=" + std::string(std::getenv("TZ") ? std::getenv("TZ") : "none") +
                      "\nhuge=refused\n");
}

TEST(ScriptSandbox, AWarmedEngineKeepsWorkingInside)
{
    // The engine exists before the sandbox (in the parent's image, then forked), as in the child.
    ScriptEngine engine;
    engine.warmUp();
    std::string inside = inSandbox([&] {
        auto error = engine.evaluate("var d = new Date(2026, 0, 5, 9); if (d.getHours() !== 9) throw 'hours';"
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
        auto error = engine.evaluate(std::string("if (typeof ") + name + " !== 'undefined') throw 'present';");
        EXPECT_FALSE(error) << name << ": " << *error;
    }
    auto dynamicImport = engine.evaluate("import('/etc/passwd')");
    EXPECT_TRUE(dynamicImport);
    auto staticImport = engine.evaluate("import x from '/etc/passwd';");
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
        auto error = engine.evaluate(c.program);
        ASSERT_TRUE(error) << c.program;
        EXPECT_TRUE(error->starts_with(c.starts)) << c.program << " → " << *error;
        EXPECT_TRUE(error->ends_with(c.ends)) << c.program << " → " << *error;
    }
    ASSERT_FALSE(engine.evaluate("function f(a, b) { if (a + b !== 3) throw 'sum'; }\nfunction g() { throw 5; }"));
    EXPECT_FALSE(engine.call("f", "[1, 2]"));
    EXPECT_EQ(engine.call("g", "[]"), "5");
    EXPECT_FALSE(engine.call("undefinedName", "[]"));
    EXPECT_TRUE(engine.evaluate("var notCallable = {};") == std::nullopt);
    EXPECT_TRUE(engine.call("notCallable", "[]"));
    // A program that replaces the built-ins doesn't change how calls are made.
    ASSERT_FALSE(engine.evaluate("JSON.parse = function () { throw 'broken'; }; Reflect.apply = null;"));
    EXPECT_FALSE(engine.call("f", "[1, 2]"));
}
