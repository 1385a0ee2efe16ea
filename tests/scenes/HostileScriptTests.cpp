// Scripts that misbehave in every way we know of, run for real in the confined child: whatever they
// do, the parent never waits long, and the script either goes on or is switched off with a note.
#include "platform/VirtualLoop.h"
#include "scenes/SceneSimulation.h"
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
    bool applies = true;  // its commands reach the scene
};

// Gone: reaped by the host (in the background), so not even a zombie answers.
bool goneSoon(int pid)
{
    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ::kill(pid, 0) != 0;
}

std::vector<Case> hostileCases()
{
    return {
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
         Outcome::GoesOn, "", false},
        {"thrown strings", "function onTick() { ovra.show('a'); throw 'plain'; }", Outcome::GoesOn, "plain"},
        {"deep recursion", "function down(n) { return down(n + 1) + 1; } function onTick() { ovra.show('a'); down(0); }",
         Outcome::GoesOn, "RangeError"},
        {"cyclic changes", "function onTick() { ovra.show('a'); var o = {}; o.self = o; ovra.set('a', o); }", Outcome::GoesOn,
         "TypeError"},
    };
}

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
    for (const Case& c : hostileCases()) {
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
            // Ticks for up to eight seconds: the next one as soon as the last is answered, or, for a
            // script that should be switched off, 0.3 s after it at the latest (past the watchdog's
            // limit); no send may wait. A script that goes on is never ticked over an unanswered
            // tick: on a loaded machine its reply may come late, and the watchdog would rightly
            // switch it off.
            const bool pressed = c.outcome == Outcome::Off;
            auto longest = 0ns;
            auto until = std::chrono::steady_clock::now() + 8s;
            size_t sent = 0;
            auto lastSent = std::chrono::steady_clock::now() - 1s;
            while (std::chrono::steady_clock::now() < until && !death) {
                if (replies.size() == sent || (pressed && std::chrono::steady_clock::now() - lastSent > 300ms)) {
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
            // A send that waited for a script that doesn't answer would take the watchdog's quarter
            // second at least; the rest of the margin is for a loaded machine's scheduling.
            EXPECT_LT(longest, 150ms);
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
        EXPECT_TRUE(goneSoon(pid)) << "the child is still there";
    }
    EXPECT_EQ(coreFiles(), coresBefore);
}

// The same scripts on a live scene: loaded on a worker, ticked by the scene's own steps at 60 Hz in
// real time. No step waits, the props go on with their behaviours, and the script ends up on with
// its note or off with its sentence.
TEST(HostileScripts, ALiveSceneGoesOnWhateverTheScriptDoes)
{
    auto coresBefore = coreFiles();
    for (const Case& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        Scene scene;
        for (const char* id : {"a", "b"}) {
            Prop p;
            p.id = id;
            p.kind = PropKind::Circle;
            p.hidden = true;
            scene.props.push_back(p);
        }
        auto sim = std::make_shared<SceneSimulation>(scene, loop().now());
        sim->startScript(c.source, "");
        ASSERT_TRUE(loop().runUntil([&] { return !sim->scriptStarting; }));
        if (c.outcome == Outcome::LoadFails) {
            EXPECT_FALSE(sim->script);
            EXPECT_EQ(sim->scriptNote, "The script didn't load.");
            continue;
        }
        ASSERT_TRUE(sim->script) << sim->scriptNote.value_or("");
        int pid = sim->script->pid();
        auto longest = 0ns;
        auto began = std::chrono::steady_clock::now();
        SystemTime t = loop().now();
        while (std::chrono::steady_clock::now() - began < 6s) {
            auto stepBegan = std::chrono::steady_clock::now();
            t += 16667us;
            sim->step(t);
            loop().runUntilIdle();
            longest = std::max(longest, std::chrono::steady_clock::now() - stepBegan);
            if (!sim->script || (c.outcome == Outcome::GoesOn && std::chrono::steady_clock::now() - began > 1s))
                break;
            std::this_thread::sleep_for(16667us);
        }
        // A step that waited for the script would take the watchdog's quarter second at least; the
        // rest of the margin is for a loaded machine's scheduling (the benchmark times the stalls).
        EXPECT_LT(longest, 150ms);
        if (c.outcome == Outcome::GoesOn) {
            ASSERT_TRUE(sim->script) << sim->scriptNote.value_or("");
            EXPECT_EQ(sim->stateOf("a").visible, c.applies) << "the script's commands apply";
            if (c.note.empty())
                EXPECT_FALSE(sim->scriptNote) << *sim->scriptNote;
            else
                EXPECT_TRUE(sim->scriptNote && sim->scriptNote->starts_with(c.note)) << sim->scriptNote.value_or("none");
            sim->stopScript();
        } else {
            EXPECT_FALSE(sim->script);
            ASSERT_TRUE(sim->scriptNote);
            if (!c.note.empty())
                EXPECT_EQ(*sim->scriptNote, c.note);
        }
        sim.reset();
        EXPECT_TRUE(goneSoon(pid)) << "the child is still there";
    }
    EXPECT_EQ(coreFiles(), coresBefore);
}
