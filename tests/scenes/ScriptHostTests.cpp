// The script child and its host, for real: this test executable serves --scene-script itself.
#include "../platform/TestEnvironment.h"

#include "platform/ChildProcess.h"
#include "platform/QtMainLoop.h"
#include "platform/VirtualLoop.h"
#include "scenes/SceneScripts.h"
#include "scenes/ScriptHelper.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;
using json::Value;

namespace {

// The caller owns the child, and dropping the pointer ends it, which the reaping tests rely on. A
// script whose top level fails still yields a host, with the message in loadError(), so the check
// here is about starting alone.
std::unique_ptr<ScriptHelper> host(const std::string& source, const Value& store = Value::object())
{
    auto made = ScriptHelper::start(source, store);
    EXPECT_TRUE(made);
    return made;
}

// A call without a reply becomes a JSON string instead of an empty optional. Looking up "commands"
// in a string throws, so a lost reply fails the test rather than passing as an empty one.
Value callOf(ScriptHelper& h, const std::string& fn, Value args = Value::array())
{
    return h.call(fn, args, 2.0).value_or(Value("no reply"));
}

// A killed child that nobody has waited for is a zombie and still answers signal 0, so true means
// reaped, not merely killed. The polling gives up after 200 waits of 10 ms, about 2 seconds, and
// the last probe decides.
bool gone(int pid)
{
    // The host reaps its killed child in the background; a pid that no longer answers signal 0 is gone.
    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ::kill(pid, 0) != 0;
}

} // namespace

TEST(ScriptHost, CommandsAsTheScriptIssuesThem)
{
    struct Case {
        std::string call;
        Value commands;
    };
    // Each row's text is evaluated by the same loaded child, so a command left over from one row
    // would show up in the next reply.
    auto h = host("function run(code) { eval(code); }");
    ASSERT_FALSE(h->loadError());
    std::string hundred(100, 'x');
    // The rows pin how arguments are converted. A missing launch amount is 1 and the string '2.5'
    // counts as 2.5. A shader index of 2.7 is cut to 2, an infinite value becomes 0, and the
    // string '3' as seconds gives 0. NaN has no JSON form and arrives as null.
    for (const Case& c : std::vector<Case>{
             {"ovra.set('a', {x: 0.5, color: '#ff0000'})",
              Value::parse(R"([{"op":"set","id":"a","changes":{"x":0.5,"color":"#ff0000"}}])")},
             {"ovra.set(7, 'nope')", Value::parse(R"([{"op":"set","id":"7","changes":{}}])")},
             {"ovra.set('a', {size: NaN})", Value::parse(R"([{"op":"set","id":"a","changes":{"size":null}}])")},
             {"ovra.show('a'); ovra.hide('b'); ovra.toggle('c'); ovra.spring('d'); ovra.burst('e')",
              Value::parse(R"([{"op":"show","id":"a"},{"op":"hide","id":"b"},{"op":"toggle","id":"c"},
                               {"op":"spring","id":"d"},{"op":"burst","id":"e"}])")},
             {"ovra.launch('a')", Value::parse(R"([{"op":"launch","id":"a","amount":1}])")},
             {"ovra.launch('a', '2.5')", Value::parse(R"([{"op":"launch","id":"a","amount":2.5}])")},
             {"ovra.say('a', '" + hundred + "')", Value::array({{{"op", "say"}, {"id", "a"}, {"text", std::string(80, 'x')}}})},
             {"ovra.say('a', '👍🏽'.repeat(90))", Value::array({{{"op", "say"}, {"id", "a"}, {"text", [] {
                  // The limit of 80 counts visible characters. This emoji is two code points and
                  // four UTF-16 units, so a cut after 80 units would leave 20 of them and a cut
                  // after 80 code points 40.
                  std::string s;
                  for (int i = 0; i < 80; ++i)
                      s += "👍🏽";
                  return s;
              }()}}})},
             {"ovra.sound('Glass')", Value::parse(R"([{"op":"sound","name":"Glass"}])")},
             {"ovra.shader(2.7, 0.5)", Value::parse(R"([{"op":"shader","index":2,"value":0.5,"seconds":0}])")},
             {"ovra.shader(1, Infinity, '3')", Value::parse(R"([{"op":"shader","index":1,"value":0,"seconds":0}])")},
             {"ovra.shader(1, 2, 4)", Value::parse(R"([{"op":"shader","index":1,"value":2,"seconds":4}])")},
         }) {
        Value reply = callOf(*h, "run", Value::array({c.call}));
        EXPECT_EQ(reply["commands"], c.commands) << c.call << " → " << reply.dump();
        EXPECT_FALSE(reply.contains("error")) << c.call << " → " << reply.dump();
    }
}

TEST(ScriptHost, ErrorsCarryTheirLineAndEarlierCommandsStay)
{
    // A syntax error leaves a host whose loadError() ends with the line of the faulty statement,
    // here the third.
    auto bad = host("var a = 1;\nvar b = 2;\nvar c = ;\n");
    ASSERT_TRUE(bad->loadError());
    EXPECT_TRUE(bad->loadError()->ends_with("(line 3)")) << *bad->loadError();

    auto h = host("function boom() { ovra.show('a');\n  nope(); }\nfunction str() { ovra.hide('b'); throw 'plain'; }");
    Value reply = callOf(*h, "boom");
    EXPECT_EQ(reply["commands"], Value::parse(R"([{"op":"show","id":"a"}])"));
    ASSERT_TRUE(reply["error"].is_string());
    EXPECT_TRUE(reply["error"].get<std::string>().ends_with("(line 2)")) << reply.dump();
    // A thrown string carries no line, so the error is exactly its text.
    reply = callOf(*h, "str");
    EXPECT_EQ(reply["error"], "plain");
    EXPECT_EQ(reply["commands"].size(), 1u);
    // Calling a function the script doesn't define is no error: the reply has an empty command
    // list and no "error" key at all.
    reply = callOf(*h, "missing");
    EXPECT_EQ(reply["commands"], Value::array());
    EXPECT_FALSE(reply.contains("error"));
    // The host stays usable after throws.
    EXPECT_FALSE(h->dead());
}

TEST(ScriptHost, CapsAndStores)
{
    auto h = host("var n = 0;\n"
                  "function many() { for (var i = 0; i < 250; i++) ovra.show('p' + i); }\n"
                  "function big() { ovra.set('a', {text: 'x'.repeat(9000)}); ovra.show('after'); }\n"
                  "function put(k, v) { ovra.store.set(k, v); return ovra.store.get(k); }\n"
                  "function get(k) { ovra.say('r', JSON.stringify(ovra.store.get(k))); }\n"
                  "function count() { n++; ovra.say('n', n); }\n"
                  "function cyclic() { var o = {}; o.o = o; ovra.set('a', o); }\n",
                  Value{{"best", 3}});
    // Of the 250 shows the first 200 are kept, so the last one left is p199.
    Value reply = callOf(*h, "many");
    ASSERT_EQ(reply["commands"].size(), 200u);
    EXPECT_EQ(reply["commands"][199]["id"], "p199");

    // The oversized set is dropped and reported, but it doesn't stop the script: the show after it
    // is still issued.
    reply = callOf(*h, "big");
    EXPECT_EQ(reply["commands"], Value::parse(R"([{"op":"show","id":"after"}])"));
    EXPECT_TRUE(reply["error"].is_string());

    reply = callOf(*h, "get", Value::array({"best"}));
    EXPECT_EQ(reply["commands"][0]["text"], "3");
    // A store command carries the whole store, not just the changed key, so "best" from the start
    // comes back along with "name".
    reply = callOf(*h, "put", Value::array({"name", "Ada"}));
    EXPECT_EQ(reply["commands"], Value::parse(R"([{"op":"store","store":{"best":3,"name":"Ada"}}])"));
    // A value of 4000 characters is refused: no store command is issued, and the get that follows
    // finds nothing, so the child's own copy wasn't changed either.
    reply = callOf(*h, "put", Value::array({"huge", std::string(4000, 'y')}));
    EXPECT_EQ(reply["commands"], Value::array());
    reply = callOf(*h, "get", Value::array({"huge"}));
    EXPECT_EQ(reply["commands"][0]["text"], "null");

    // State lasts across calls.
    callOf(*h, "count");
    // The first call's reply is discarded; a 2 here proves that the script's global n outlived it.
    reply = callOf(*h, "count");
    EXPECT_EQ(reply["commands"][0]["text"], "2");

    // An object that contains itself can't be written as JSON, so the command is left out and the
    // error says why.
    reply = callOf(*h, "cyclic");
    EXPECT_EQ(reply["commands"], Value::array());
    EXPECT_TRUE(reply["error"].is_string());
}

TEST(ScriptHost, RequestsWithoutAnOpOrWithAnUnknownOne)
{
    // With no function name the given object serves as the request. The three have no op, an op
    // that isn't a string, and a string that names no op; all must be answered, not ignored.
    auto h = host("");
    for (Value request : {Value{{"id", 7}}, Value{{"op", 3}}, Value{{"op", "dance"}}}) {
        auto reply = h->call(std::nullopt, request, 2.0);
        ASSERT_TRUE(reply) << request.dump();
        EXPECT_EQ((*reply)["error"], "unknown op");
    }
}

TEST(ScriptHost, AnEndlessTopLevelGivesALoadErrorAndNoChild)
{
    // The limit is on the load, not on the child's start, which a busy machine slows: the endless
    // load ends within the limit of the time a child that loads at once took, started just before.
    auto began = std::chrono::steady_clock::now();
    // The temporary host is destroyed at the end of this statement, so the measured time covers
    // its teardown as well as its start.
    host("");
    auto starting = std::chrono::steady_clock::now() - began;
    began = std::chrono::steady_clock::now();
    auto h = host("for (;;) {}");
    EXPECT_EQ(h->loadError(), std::string(ScriptHelper::loadTimeoutText));
    EXPECT_TRUE(h->dead());
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, std::chrono::duration<double>(ScriptHelper::loadSeconds));
    // The upper bound is the measured start plus the load limit, with 1.5 seconds to spare for
    // killing the child and for uneven load on the machine.
    EXPECT_LT(took, starting + std::chrono::duration<double>(ScriptHelper::loadSeconds) + 1500ms);
    EXPECT_FALSE(h->call("x", Value::array(), 0.5));
    // The pid is still known after the child's death, but has to be read before reset() destroys
    // the host.
    int pid = h->pid();
    h.reset();
    EXPECT_TRUE(gone(pid));
}

namespace {

// The cast is unchecked. It holds because main() installs a VirtualLoop before the suites run, and
// a test that swaps the main loop must put it back.
VirtualLoop& loop() { return static_cast<VirtualLoop&>(MainLoop::main()); }

} // namespace

TEST(ScriptHost, SentCallsComeBackInOrderOnTheMainLoop)
{
    // The counter lives in the child, so the texts 1 to 5 show both that no call was lost and that
    // the replies kept their order.
    auto h = host("var n = 0; function onTick() { n++; ovra.say('n', n); }");
    std::vector<std::string> said;
    h->onReply = [&](const Value& reply) { said.push_back(reply["commands"][0]["text"].get<std::string>()); };
    for (int i = 0; i < 5; ++i)
        h->send("onTick", Value::array());
    ASSERT_TRUE(loop().runUntil([&] { return said.size() == 5; }, 1s, 5s));
    EXPECT_EQ(said, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_FALSE(h->dead());
}

TEST(ScriptHost, AWatchdogEndsAScriptThatFallsBehind)
{
    // The first tick never returns. The second send finds it unanswered after 300 ms, and the host
    // is already dead when that send returns; the message is waited for on the loop.
    auto h = host("function onTick() { for (;;) {} }");
    std::vector<std::string> deaths;
    h->onDeath = [&](const std::string& message) { deaths.push_back(message); };
    h->send("onTick", Value::array());
    std::this_thread::sleep_for(300ms);
    h->send("onTick", Value::array());
    EXPECT_TRUE(h->dead());
    ASSERT_TRUE(loop().runUntil([&] { return !deaths.empty(); }, 1s, 5s));
    EXPECT_EQ(deaths, (std::vector<std::string>{std::string(ScriptHelper::watchdogText)}));
    // Dead for good: nothing more is sent or called.
    h->send("onTick", Value::array());
    EXPECT_FALSE(h->call("onTick", Value::array(), 0.5));
    loop().runUntilIdle();
    EXPECT_EQ(deaths.size(), 1u);
}

TEST(ScriptHost, AChildThatDiesIsReportedOnceAndNotPolled)
{
    auto h = host("function onTick() {}");
    std::vector<std::string> deaths;
    h->onDeath = [&](const std::string& message) { deaths.push_back(message); };
    h->send("onTick", Value::array());
    ::kill(h->pid(), SIGKILL);
    // The tick may be answered before the kill lands, so no call is in flight for the loop to
    // wait on: wait in real time for the reader's report.
    auto until = std::chrono::steady_clock::now() + 5s;
    // Each pass lets the loop deliver what has been queued, then sleeps in real time. The 5 second
    // deadline turns a missing report into a failure instead of a hang.
    while (deaths.empty() && std::chrono::steady_clock::now() < until) {
        loop().runUntilIdle();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(deaths.empty());
    EXPECT_EQ(deaths.front(), std::string(ScriptHelper::stoppedText));
    EXPECT_TRUE(h->dead());
    // Sending to the dead child neither raises SIGPIPE nor reports again.
    h->send("onTick", Value::array());
    loop().runUntilIdle();
    EXPECT_EQ(deaths.size(), 1u);
}

// A dropped host's child is reaped on the loop's queue; a loop that ends meanwhile waits for it,
// and a host dropped with no loop reaps its child itself.
TEST(ScriptHost, AChildIsReapedWhenTheLoopEndsOrWithoutOne)
{
    // Kept so that the suite's loop can be restored; the later tests reach it through
    // MainLoop::main().
    MainLoop& suiteLoop = MainLoop::main();
    {
        auto qt = std::make_unique<QtMainLoop>();
        MainLoop::setMain(qt.get());
        auto h = host("function onTick() {}");
        int pid = h->pid();
        h.reset();
        // The host was dropped while the Qt loop was the main one, so its reaping belongs to that
        // loop. The suite's loop is put back first, so that the main loop doesn't refer to a
        // destroyed object once qt is gone.
        MainLoop::setMain(&suiteLoop);
        qt.reset();
        // A single probe without the polling of gone(): the reaping must be complete when the
        // loop's destructor returns.
        EXPECT_NE(::kill(pid, 0), 0) << "reaped by the time the loop ended";
    }
    MainLoop::setMain(nullptr);
    auto h = host("function onTick() {}");
    int pid = h->pid();
    // With no main loop there is nowhere to queue the work, so reset() itself has to wait for the
    // child before it returns.
    h.reset();
    EXPECT_NE(::kill(pid, 0), 0);
    MainLoop::setMain(&suiteLoop);
}
