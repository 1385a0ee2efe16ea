// The script child's own side of the protocol, driven directly (no host): its serving in this
// process against the confined child, and its time limit when no parent stops it.
#include "platform/ChildProcess.h"
#include "scenes/SceneScripts.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

ChildProcess::Options childOptions()
{
    ChildProcess::Options options;
    options.executable = ChildProcess::selfExecutable();
    options.arguments = {"--scene-script"};
    options.pipeInput = true;
    options.pipeOutput = true;
    options.errorToNull = true;
    options.timeLimit = 60s;  // a hung child fails the test rather than holding it
    return options;
}

// What the unconfined serving in this process writes for `requests`.
std::string servedHere(const std::string& requests)
{
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    std::fputs(requests.c_str(), in);
    std::fflush(in);
    std::rewind(in);
    SceneScripts::serveUnconfined(::fileno(in), ::fileno(out));
    std::rewind(out);
    std::string all;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        all.append(chunk, n);
    std::fclose(in);
    std::fclose(out);
    return all;
}

// Time the process's first thread has spent on a CPU, from the kernel's scheduler statistics.
std::chrono::nanoseconds onCpu(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    stat >> ns;
    return std::chrono::nanoseconds(ns);
}

} // namespace

// The serving runs here exactly as in the child, so the sanitizer build's leak check at this
// process's exit covers what the confined child can't check itself.
TEST(ScriptChild, ServesInThisProcessAsTheConfinedChildDoes)
{
    const std::string requests =
        R"({"id":1,"op":"load","store":{"n":1},"source":"function add(a) { var n = ovra.store.get('n') + a; ovra.store.set('n', n); ovra.say('n', n); ovra.show('x'); }\nfunction fails() { ovra.hide('y'); throw new Error('bad'); }\nfunction dropped() { ovra.set('a', {text: 'x'.repeat(9000)}); ovra.show('b'); }\nfunction cyclic() { var o = {}; o.o = o; ovra.set('a', o); }"})"
        "\n"
        R"({"id":2,"op":"call","fn":"add","args":[2]})"
        "\n"
        R"({"id":3,"op":"call","fn":"fails","args":[]})"
        "\n"
        R"({"id":4,"op":"call","fn":"dropped"})"
        "\n"
        R"({"id":5,"op":"call","fn":"cyclic","args":[]})"
        "\n"
        R"({"id":6,"op":"nope"})"
        "\n"
        "not a request\n"
        R"({"op":"call","fn":"add","args":[3]})"
        "\n"
        R"({"id":8,"op":"load","source":"ovra.show('discarded'); throw 'late';"})"
        "\n"
        R"({"id":"nine","op":"call","fn":"missing","args":[]})"
        "\n";
    ChildProcess child(childOptions());
    child.write(requests);
    child.closeInput();
    std::string fromChild = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0);

    std::string here = servedHere(requests);
    EXPECT_EQ(here, fromChild);
    EXPECT_EQ(std::count(here.begin(), here.end(), '\n'), 9) << here;
    EXPECT_NE(here.find("\n" R"({"id":2,"commands":[{"op":"store","store":{"n":3}},{"op":"say","id":"n","text":"3"},)"
                        R"({"op":"show","id":"x"}]})" "\n"),
              std::string::npos)
        << here;
}

TEST(ScriptChild, ARequestIsStoppedAfterItsWorkNotAfterTheClock)
{
    const std::string load =
        R"({"id":1,"op":"load","source":"function spin(ms) { var end = Date.now() + ms; while (Date.now() < end) {} }\nfunction endless() { for (;;) {} }"})"
        "\n";
    {
        // Stopped in the middle of a request for longer than the limit: the time it was kept from
        // running isn't the script's.
        ChildProcess child(childOptions());
        child.write(load);
        ASSERT_EQ(child.readLine(), R"({"id":1,"error":null})");
        auto idle = onCpu(child.pid());
        child.write(R"({"id":2,"op":"call","fn":"spin","args":[1000]})"
                    "\n");
        auto until = std::chrono::steady_clock::now() + 20s;
        while (onCpu(child.pid()) - idle < 100ms && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(onCpu(child.pid()) - idle, 100ms) << "the request never ran";
        ::kill(child.pid(), SIGSTOP);
        std::this_thread::sleep_for(3s);
        ::kill(child.pid(), SIGCONT);
        EXPECT_EQ(child.readLine(), R"({"id":2,"commands":[]})");
        child.write(R"({"id":3,"op":"call","fn":"spin","args":[0]})"
                    "\n");
        EXPECT_EQ(child.readLine(), R"({"id":3,"commands":[]})");
        child.closeInput();
        EXPECT_EQ(child.wait(), 0);
    }
    {
        // Work without end, and no parent to stop it: answered, and the child ends.
        ChildProcess child(childOptions());
        child.write(load);
        ASSERT_EQ(child.readLine(), R"({"id":1,"error":null})");
        auto began = std::chrono::steady_clock::now();
        child.write(R"({"id":2,"op":"call","fn":"endless","args":[]})"
                    "\n");
        EXPECT_EQ(child.readLine(), R"({"id":2,"commands":[],"error":"The script took too long and was stopped."})");
        EXPECT_EQ(child.wait(), 3);
        EXPECT_GE(std::chrono::steady_clock::now() - began, 2500ms);
        EXPECT_FALSE(child.timedOut());
    }
}
