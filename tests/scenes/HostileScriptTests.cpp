// Scripts that misbehave in every way we know of, run for real in the confined child: whatever they
// do, the parent never waits long, and the script either goes on or is switched off with a note.
#include "platform/VirtualLoop.h"
#include "scenes/ScriptHelper.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;
using json::Value;

namespace {

VirtualLoop& loop() { return static_cast<VirtualLoop&>(MainLoop::main()); }

enum class Outcome { GoesOn, Off, LoadFails };

struct Case {
    std::string name;
    std::string source;
    Outcome outcome;
    std::string note;  // the death note or the reply's error (its start), when there is one
};

std::vector<std::string> coreFiles()
{
    std::vector<std::string> cores;
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
        if (e.path().filename().string().starts_with("core"))
            cores.push_back(e.path().string());
    return cores;
}

} // namespace

TEST(HostileScripts, TheParentGoesOnWhateverTheScriptDoes)
{
    auto coresBefore = coreFiles();
    for (const Case& c : std::vector<Case>{
             {"a loop at the top level", "for (;;) {}", Outcome::LoadFails, std::string(ScriptHelper::loadTimeoutText)},
             {"a loop in onTick", "function onTick() { for (;;) {} }", Outcome::Off, std::string(ScriptHelper::watchdogText)},
             {"unbounded allocation", "var keep = []; function onTick() { for (;;) keep.push(new Array(1e6).fill(1.5)); }",
              Outcome::Off, ""},
             {"ten million commands", "function onTick() { for (var i = 0; i < 1e7; i++) ovra.show('a'); }", Outcome::Off, ""},
             {"huge values", "var once = true; function onTick() { if (once) { once = false; ovra.set('a', {text: 'x'.repeat(1e5)});"
              " ovra.say('b', 'y'.repeat(1e5)); } ovra.show('a'); }",
              Outcome::GoesOn, "A command was dropped"},
             {"replaced built-ins",
              "JSON.stringify = null; JSON.parse = null; String = null; Number = null; Array.isArray = null;"
              " Reflect.apply = null; Object.prototype.toJSON = function () { return 'bad'; };"
              " function onTick() { ovra.show('a'); }",
              Outcome::GoesOn, ""},
             {"thrown strings", "function onTick() { ovra.show('a'); throw 'plain'; }", Outcome::GoesOn, "plain"},
             {"deep recursion", "function down(n) { return down(n + 1) + 1; } function onTick() { down(0); }", Outcome::GoesOn,
              "RangeError"},
             {"cyclic changes", "function onTick() { var o = {}; o.self = o; ovra.set('a', o); }", Outcome::GoesOn, "TypeError"},
         }) {
        SCOPED_TRACE(c.name);
        auto host = ScriptHelper::start(c.source, Value::object());
        ASSERT_TRUE(host);
        int pid = host->pid();
        if (c.outcome == Outcome::LoadFails) {
            EXPECT_EQ(host->loadError(), c.note);
            EXPECT_TRUE(host->dead());
        } else {
            ASSERT_FALSE(host->loadError()) << *host->loadError();
            std::vector<Value> replies;
            std::optional<std::string> death;
            host->onReply = [&](const Value& reply) { replies.push_back(reply); };
            host->onDeath = [&](const std::string& message) { death = message; };
            // Ticks for up to eight seconds: the next one as soon as the last is answered, or 0.3 s
            // after it at the latest (past the watchdog's limit); no send may wait.
            auto longest = 0ns;
            auto until = std::chrono::steady_clock::now() + 8s;
            size_t sent = 0;
            auto lastSent = std::chrono::steady_clock::now() - 1s;
            while (std::chrono::steady_clock::now() < until && !death) {
                if (replies.size() == sent || std::chrono::steady_clock::now() - lastSent > 300ms) {
                    auto began = std::chrono::steady_clock::now();
                    host->send("onTick", Value::array({0, 0.05, Value::object()}));
                    longest = std::max(longest, std::chrono::steady_clock::now() - began);
                    lastSent = began;
                    ++sent;
                }
                loop().runUntilIdle();
                if (c.outcome == Outcome::GoesOn && replies.size() >= 5)
                    break;
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_LT(longest, 20ms);
            if (c.outcome == Outcome::GoesOn) {
                EXPECT_FALSE(death) << *death;
                ASSERT_GE(replies.size(), 5u);
                const Value& error = replies.front()["error"];
                if (c.note.empty())
                    EXPECT_TRUE(error.is_null()) << replies.front().dump();
                else
                    EXPECT_TRUE(error.is_string() && error.get<std::string>().starts_with(c.note)) << replies.front().dump();
            } else {
                ASSERT_TRUE(death);
                if (!c.note.empty())
                    EXPECT_EQ(*death, c.note);
                EXPECT_TRUE(host->dead());
            }
        }
        host.reset();
        EXPECT_NE(::kill(pid, 0), 0) << "the child is still there";
    }
    EXPECT_EQ(coreFiles(), coresBefore);
}
