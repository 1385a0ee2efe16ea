// A scene's script seen from the simulation: replies applied to props, sounds, the store and the
// shader knobs, and the events a real child is sent (on the virtual loop where time matters).
#include "SceneFixtures.h"

#include "platform/OvraClock.h"
#include "platform/QtMainLoop.h"
#include "platform/VirtualLoop.h"
#include "scenes/SceneScripts.h"
#include "scenes/SceneSimulation.h"
#include "scenes/ScriptHelper.h"
#include "scenes/ShaderKnobs.h"
#include "themes/SceneLimits.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace ovra;
using namespace ovra::testing;
using json::Value;

namespace {

// The cast holds only while the suite's VirtualLoop is the main loop. A test that installs another
// loop has to put this one back before calling here.
VirtualLoop& loop() { return static_cast<VirtualLoop&>(MainLoop::main()); }

// Text that doesn't parse fails the test but doesn't stop it; the caller then goes on with
// whatever the value holds.
Value parsed(const std::string& text)
{
    Value v;
    EXPECT_TRUE(json::parse(text, v)) << text;
    return v;
}

Prop particles(std::string id, double count)
{
    Prop p = circle(std::move(id), 0.5, 0.5);
    p.kind = PropKind::Particles;
    p.look.count = count;
    return p;
}

// The simulation of a reply applied once, with what it played.
struct Applied {
    std::shared_ptr<SceneSimulation> sim;
    // Names of the sounds the simulation asked for, in order.
    std::vector<std::string> played;
};

// Reads the knob at its own start plus the given seconds, so no clock has to be moved. A missing
// knob gives NaN, which equals no expected number and so fails the check.
float knobAt(const std::string& key, int index, double seconds)
{
    auto k = ShaderKnobs::shared().knob(key, index);
    if (!k)
        return std::numeric_limits<float>::quiet_NaN();
    return k->value(k->start + std::chrono::duration_cast<SystemTime::duration>(Seconds(seconds)));
}

} // namespace

// Runs a table of replies through applyScript() on a fresh simulation for each row, without any
// child process, so these rows are about what a reply does and not about how it arrives.
TEST(SceneScriptCommands, RepliesChangeTheProps)
{
    struct Case {
        std::string name;
        std::vector<Prop> props;
        std::string theme;    // the running theme; empty: a preview
        std::string replies;  // a list of replies, applied in order
        // Runs after stopScript(), so a store that was held back is already written when this
        // looks.
        std::function<void(Applied&)> check;
    };
    const double w = 1000, h = 500;
    std::vector<Case> cases{
        {"set moves the resting point and recolours; a later set keeps the colour",
         {circle("a", 0.2, 0.2)}, "",
         R"([{"commands":[{"op":"set","id":"a","changes":{"x":0.7,"y":0.3,"color":"#ff0000"}}]},
             {"commands":[{"op":"set","id":"a","changes":{"size":80}}]}])",
         [&](Applied& a) {
             // The base point itself isn't rewritten: the new place is kept as an offset from it,
             // and only their sum is 0.7 * 1000 = 700 across and 0.3 * 500 = 150 down.
             const Prop& p = *a.sim->prop("a");
             Point base = a.sim->basePoint(p);
             auto s = a.sim->stateOf("a");
             EXPECT_DOUBLE_EQ(base.x + s.offset.dx, 0.7 * w);
             EXPECT_DOUBLE_EQ(base.y + s.offset.dy, 0.3 * h);
             ASSERT_TRUE(s.lookOverride);
             EXPECT_EQ(s.lookOverride->color, "#ff0000");
             EXPECT_EQ(s.lookOverride->size, 80);
         }},
        {"x alone moves nothing", {circle("a", 0.2, 0.2)}, "", R"([{"commands":[{"op":"set","id":"a","changes":{"x":0.9}}]}])",
         [](Applied& a) {
             // A place needs both coordinates, so an x on its own is dropped whole and leaves no
             // empty look override behind either.
             EXPECT_EQ(a.sim->stateOf("a").offset, SceneSimulation::Vector{});
             EXPECT_FALSE(a.sim->stateOf("a").lookOverride);
         }},
        {"a mistyped look change drops the look but keeps place and visibility", {circle("a", 0.2, 0.2)}, "",
         R"([{"commands":[{"op":"set","id":"a","changes":{"x":0.5,"y":0.5,"visible":false,"color":7}}]}])",
         [&](Applied& a) {
             // The 7 is a number where the colour should be text. That spoils the look as a whole,
             // while place and visibility are handled apart from it.
             auto s = a.sim->stateOf("a");
             EXPECT_FALSE(s.lookOverride);
             EXPECT_FALSE(s.visible);
             EXPECT_DOUBLE_EQ(a.sim->basePoint(*a.sim->prop("a")).x + s.offset.dx, 0.5 * w);
         }},
        {"show, hide and toggle; unknown ids and ops do nothing", {circle("a", 0.2, 0.2), circle("b", 0.4, 0.4)}, "",
         R"([{"commands":[{"op":"hide","id":"a"},{"op":"toggle","id":"b"},{"op":"toggle","id":"b"},{"op":"show","id":"zz"},
             {"op":"fly","id":"a"},{"op":7,"id":"a"},{"id":"a"}]}])",
         [](Applied& a) {
             // The odd commands after the hide are passed over one by one and don't undo it; b is
             // toggled twice and so ends as it began.
             EXPECT_FALSE(a.sim->stateOf("a").visible);
             EXPECT_TRUE(a.sim->stateOf("b").visible);
         }},
        {"spring, burst and say at the clock's now", {circle("a", 0.2, 0.2)}, "",
         R"([{"commands":[{"op":"spring","id":"a"},{"op":"burst","id":"a"},{"op":"say","id":"a","text":"hi"},{"op":"say","id":"a","text":3}]}])",
         [](Applied& a) {
             auto s = a.sim->stateOf("a");
             // Equality works because the clock stands still between the reply and this check.
             EXPECT_EQ(s.springAt, OvraClock::now());
             EXPECT_EQ(s.burstAt, OvraClock::now());
             ASSERT_TRUE(s.say);
             // The second say has a number for its text and is ignored, so the first one stays.
             EXPECT_EQ(s.say->text, "hi");
         }},
        {"launch throws up with a random sideways part; a negative amount doesn't rise", {circle("a", 0.2, 0.2), circle("b", 0.2, 0.2)}, "",
         R"([{"commands":[{"op":"launch","id":"a","amount":2},{"op":"launch","id":"b","amount":-1}]}])",
         [](Applied& a) {
             // The injected random source gives 0.75: r = 150.
             EXPECT_EQ(a.sim->stateOf("a").velocity, (SceneSimulation::Vector{300, -1800}));
             // The sideways part follows the sign of the amount, -1 * 150, but the upward part
             // stops at 0. For a, both parts are doubled: 2 * 150 = 300 across.
             EXPECT_EQ(a.sim->stateOf("b").velocity, (SceneSimulation::Vector{-150, 0}));
         }},
        {"known sounds play, unknown ones don't, and a scene without props plays too", {}, "",
         R"([{"commands":[{"op":"sound","name":"no such sound"},{"op":"sound","name":"asset:abcd-1234"},{"op":"sound","name":5}]}])",
         [](Applied& a) { EXPECT_EQ(a.played, std::vector<std::string>{"asset:abcd-1234"}); }},
        {"an error goes to the note and the commands still apply", {circle("a", 0.2, 0.2)}, "",
         R"j([{"error":"TypeError: x is undefined (line 3)","commands":[{"op":"hide","id":"a"}]}])j",
         [](Applied& a) {
             EXPECT_EQ(a.sim->scriptNote, "TypeError: x is undefined (line 3)");
             EXPECT_FALSE(a.sim->stateOf("a").visible);
         }},
        {"commands that aren't all dictionaries apply none", {circle("a", 0.2, 0.2)}, "",
         R"([{"commands":[{"op":"hide","id":"a"},3]}, {"commands":{"op":"hide","id":"a"}}, "junk", {"commands":null}])",
         [](Applied& a) { EXPECT_TRUE(a.sim->stateOf("a").visible); }},
        {"an override keeps the scene within its particle budget", {particles("p", 300), particles("q", 50)}, "",
         R"([{"commands":[{"op":"set","id":"q","changes":{"count":400}},{"op":"set","id":"p","changes":{"count":1e9}}]}])",
         [](Applied& a) {
             // The scene may hold 400 particles here. With 300 in p, the 400 asked for q are cut
             // to 100; p then asks for 1e9 and gets the 300 that q's 100 leave over.
             EXPECT_EQ(a.sim->stateOf("q").lookOverride->count, 100);
             EXPECT_EQ(a.sim->stateOf("p").lookOverride->count, 300);
         }},
        {"a preview never stores", {}, "", R"([{"commands":[{"op":"store","store":{"n":1}}]}])",
         [](Applied&) { EXPECT_EQ(SceneScripts::store(""), Value::object()); }},
        {"a theme's store needs no prop", {}, "stored-theme", R"([{"commands":[{"op":"store","store":{"n":2}},{"op":"store","store":[1]}]}])",
         [](Applied&) { EXPECT_EQ(SceneScripts::store("stored-theme"), parsed(R"({"n":2})")); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Applied a;
        a.sim = std::make_shared<SceneSimulation>(sceneOf(c.props), at(t0));
        a.sim->size = {w, h};
        a.sim->themeID = c.theme;
        // A fixed source makes the launch velocities repeatable.
        a.sim->random = [] { return 0.75; };
        a.sim->playSound = [&a](const std::string& name) { a.played.push_back(name); };
        for (const Value& reply : parsed(c.replies))
            a.sim->applyScript(reply);
        a.sim->stopScript();  // flushes a kept store
        c.check(a);
    }
}

TEST(SceneScriptCommands, ShaderKnobsGlideFromWhereTheyStand)
{
    SceneSimulation sim(sceneOf({}), at(t0));
    sim.knobsKey = "knobs-test";
    sim.shaderDefaults = std::vector<double>{0.5, 0.25};
    // The knobs are shared by the whole process, so any left under this key are removed before
    // their values are compared.
    ShaderKnobs::shared().remove("knobs-test");
    sim.applyScript(parsed(R"({"commands":[
        {"op":"shader","index":8,"value":1},
        {"op":"shader","index":-1,"value":1},
        {"op":"shader","index":6.9,"value":4,"seconds":"2"},
        {"op":"shader","index":2,"value":"1"},
        {"op":"shader","index":0,"value":5000,"seconds":100},
        {"op":"shader","index":1,"value":-3},
        {"op":"shader","index":1,"value":7,"seconds":2},
        {"op":"shader","index":5,"value":2,"seconds":-4}]})"));
    // Index 2 was given its value as text, and 7 is where -1 would land if indexes wrapped round;
    // 3 and 4 were not named at all.
    for (int i : {2, 3, 4, 7})
        EXPECT_FALSE(ShaderKnobs::shared().knob("knobs-test", i)) << i;
    auto k0 = ShaderKnobs::shared().knob("knobs-test", 0);
    ASSERT_TRUE(k0);
    EXPECT_EQ(k0->from, 0.5f);  // the effect's default
    // The value is held at 1000 though 5000 was asked for, and the time at 30 s instead of 100.
    EXPECT_EQ(k0->to, 1000.f);
    EXPECT_EQ(k0->seconds, 30);
    // The second command on index 1 starts where the first (0 s) put it.
    auto k1 = ShaderKnobs::shared().knob("knobs-test", 1);
    ASSERT_TRUE(k1);
    EXPECT_EQ(k1->from, -3.f);
    EXPECT_EQ(k1->to, 7.f);
    // Halfway through the 2 s glide from -3 to 7, that is -3 + 10 * 0.5 = 2.
    EXPECT_EQ(knobAt("knobs-test", 1, 1), 2.f);
    // A negative time counts as 0, so the knob has its new value from the very start.
    EXPECT_EQ(knobAt("knobs-test", 5, 0), 2.f);
    EXPECT_EQ(knobAt("knobs-test", 6, 0), 4.f);  // index 6.9 is 6; seconds that aren't a number are 0

    // A value that is infinite as a 32-bit float does nothing; the old knob stays.
    sim.applyScript(parsed(R"({"commands":[{"op":"shader","index":0,"value":1e39},{"op":"shader","index":0.5,"value":null}]})"));
    // 1e39 is finite as a double but lies beyond the float limit of about 3.4e38. Index 0.5 comes
    // down to 0 as well, so its null value must be ignored too.
    EXPECT_EQ(ShaderKnobs::shared().knob("knobs-test", 0), k0);
    // Starting a script clears the key's knobs.
    sim.themeID.clear();
    // Makes startScript() finish the load before it returns, so the knobs can be checked on the
    // line after it.
    sim.scriptSync = true;
    sim.startScript("function onStart() {}", "");
    EXPECT_FALSE(ShaderKnobs::shared().knob("knobs-test", 0));
    sim.stopScript();
}

TEST(SceneScriptCommands, StoresAreSavedAtMostOnceASecondAndFlushedAtTheEnd)
{
    SceneSimulation sim(sceneOf({}), at(t0));
    // Stores are kept under the theme's ID; with an empty one this would count as a preview and
    // nothing would be saved.
    sim.themeID = "flood-theme";
    for (int i = 0; i < 50; ++i)
        sim.applyScript({{"commands", Value::array({{{"op", "store"}, {"store", {{"n", i}}}}})}});
    // The first is saved at once, the rest wait for the second to pass.
    EXPECT_EQ(SceneScripts::store("flood-theme"), parsed(R"({"n":0})"));
    sim.stopScript();
    // The flush has to write the newest store that was waiting, 49, and not the first one held
    // back.
    EXPECT_EQ(SceneScripts::store("flood-theme"), parsed(R"({"n":49})"));
}

// The events a running child is sent, answered at once (scriptSync) so each reply shows what the
// script saw.
TEST(SceneScriptEvents, WhatTheScriptIsSent)
{
    auto sim = std::make_shared<SceneSimulation>(sceneOf({circle("a", 0.2, 0.2), circle("b", 0.8, 0.8)}), at(t0));
    sim->size = {1000, 500};
    sim->scriptSync = true;
    // Puts the start 30 s after t0, the secondsLeft of the first tick below.
    sim->meetingStart = at(t0 + 30);
    // The handlers write what they were given into a bubble, so the text of a bubble is the event
    // as the script saw it.
    sim->startScript(R"(
        function onStart(info) { ovra.say('a', info.props.join(',') + ' ' + info.meeting.title + ' ' + (info.secondsLeft > 0)); }
        function onTick(t, dt, info) { ovra.say('a', 'tick ' + dt + ' ' + info.urgency.toFixed(3) + ' ' + info.secondsLeft + ' ' + t); }
        function onClick(id, x, y) { ovra.say('a', 'click ' + id + ' ' + x + ' ' + y); }
        function onKey(k) { ovra.say('b', 'key ' + k); }
    )", "");
    ASSERT_TRUE(sim->script) << sim->scriptNote.value_or("");
    auto said = [&](const char* id) { auto s = sim->stateOf(id).say; return s ? s->text : std::string(); };
    EXPECT_EQ(said("a"), "a,b Weekly design review true");

    // The script's t is the time within a day of 86,400 s, not the full count of seconds, and
    // moves with the clock: 2 and 34 more in the later ticks.
    double midnight = std::fmod(978307200 + t0, 86400);
    // There is no earlier tick to measure from, so the first one gets a dt of 0.05.
    sim->step(at(t0));
    EXPECT_EQ(said("a"), "tick 0.05 0.250 30 " + json::numberText(midnight));
    sim->step(at(t0 + 0.04));  // too soon: no tick
    EXPECT_EQ(said("a"), "tick 0.05 0.250 30 " + json::numberText(midnight));
    // 2 s have passed but dt is held at 0.5; t and secondsLeft still show the real time.
    sim->step(at(t0 + 2));  // after a stall, dt is capped
    EXPECT_EQ(said("a"), "tick 0.5 0.284 28 " + json::numberText(midnight + 2));
    // The countdown goes on below zero: 30 - 34 = -4.
    sim->step(at(t0 + 30 + 4));  // after the start
    EXPECT_EQ(said("a"), "tick 0.5 0.500 -4 " + json::numberText(midnight + 34));

    // Clicks reach the script as fractions of the size, 10 / 1000 = 0.01 and 490 / 500 = 0.98. No
    // prop is there, so the id is null.
    sim->click({10, 490}, at(t0 + 35));
    EXPECT_EQ(said("a"), "click null 0.01 0.98");
    sim->key("Q", at(t0 + 35));
    // The key arrives in lower case. Its handler speaks through b, so this can't be mistaken for
    // the click's text in a.
    EXPECT_EQ(said("b"), "key q");
    // Read before the stop, which lets go of the script object.
    int pid = sim->script->pid();
    sim->stopScript();
    EXPECT_FALSE(sim->script);
    // Reaped in the background.
    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(SceneScriptEvents, ASyncReplyTooLateTurnsTheScriptOff)
{
    SceneSimulation sim(sceneOf({circle("a", 0.2, 0.2)}), at(t0));
    sim.scriptSync = true;
    // Busy for 400 ms of real time: too long for a synchronous call, yet it ends by itself.
    sim.startScript("function onTick() { var end = Date.now() + 400; while (Date.now() < end) {} }", "");
    ASSERT_TRUE(sim.script);
    // Blocks until the call's time is up, whatever the simulated time says. The late script is
    // dropped within this same step.
    sim.step(at(t0));
    EXPECT_FALSE(sim.script);
    EXPECT_EQ(sim.scriptNote, "onTick didn't finish in time.");
    sim.step(at(t0 + 1));  // nothing more is sent
}

TEST(SceneScriptEvents, AScriptThatDoesNotLoadLeavesANote)
{
    SceneSimulation sim(sceneOf({circle("a", 0.2, 0.2)}), at(t0));
    sim.scriptSync = true;
    // A source that can't be read throws nothing here; the caller learns of it from the empty
    // script and the note.
    sim.startScript("this is not javascript", "");
    EXPECT_FALSE(sim.script);
    EXPECT_EQ(sim.scriptNote, "The script didn't load.");
}

TEST(SceneScriptEvents, ALiveStartLoadsOnAWorkerAndRepliesArriveOnTheLoop)
{
    auto sim = std::make_shared<SceneSimulation>(sceneOf({circle("a", 0.2, 0.2)}), at(t0));
    sim->startScript("function onStart() { ovra.hide('a'); } function onClick(id) { ovra.say('a', String(id)); }", "live-theme");
    // Without scriptSync the call returns at once and only marks the start; the script appears
    // once the loop has run.
    EXPECT_TRUE(sim->scriptStarting);
    EXPECT_FALSE(sim->script);
    sim->click({0, 0});  // before the load: dropped
    // The hide comes from onStart, so seeing it means that the script has loaded and its first
    // reply was applied.
    ASSERT_TRUE(loop().runUntil([&] { return !sim->stateOf("a").visible; }));
    EXPECT_TRUE(sim->script);
    EXPECT_EQ(sim->knobsKey, "live-theme");
    sim->click({0, 0});
    // The loop has to run again before the answer is there, as replies aren't applied inside
    // click().
    ASSERT_TRUE(loop().runUntil([&] { return sim->stateOf("a").say.has_value(); }));
    EXPECT_EQ(sim->stateOf("a").say->text, "null");

    // A simulation dropped while its script loads leaves no child behind.
    auto dropped = std::make_shared<SceneSimulation>(sceneOf({}), at(t0));
    dropped->startScript("function onStart() {}", "");
    dropped.reset();
    // Runs the loop until nothing is pending, so the abandoned load ends within this test and not
    // during a later one.
    loop().runUntil([] { return MainLoop::main().pendingWork() == 0; });
    sim->stopScript();
}

// Starts run on the loop's queue: a simulation dropped while its script starts gets nothing, and a
// loop that ends meanwhile waits for the start running and drops the one queued behind it.
TEST(SceneScriptEvents, DroppingTheSimulationOrEndingTheLoopWhileAScriptStartsIsSafe)
{
    MainLoop& suiteLoop = MainLoop::main();
    // A real Qt loop, because its destruction while starts are under way is what this test is
    // about.
    auto qt = std::make_unique<QtMainLoop>();
    MainLoop::setMain(qt.get());
    auto dropped = std::make_shared<SceneSimulation>(sceneOf({}), at(t0));
    dropped->startScript("function onStart() {}", "");
    // Started second, so it waits in the queue behind the start of the simulation dropped below.
    auto kept = std::make_shared<SceneSimulation>(sceneOf({circle("a", 0.2, 0.2)}), at(t0));
    kept->startScript("function onStart() { ovra.hide('a'); }", "");
    dropped.reset();
    // The suite's loop goes back before the Qt loop is destroyed, or the main loop would point at
    // a dead object.
    MainLoop::setMain(&suiteLoop);
    qt.reset();
    // Delivers anything the ended loop may still have posted; none of it may change the simulation
    // left over.
    QCoreApplication::processEvents();
    // The queued start was discarded, so nobody reports back and the mark stays set with no
    // script. That is the expected end here, not a start still running.
    EXPECT_TRUE(kept->scriptStarting);
    EXPECT_FALSE(kept->script);
    kept.reset();

    // The next loop starts scripts as before.
    auto sim = std::make_shared<SceneSimulation>(sceneOf({circle("a", 0.2, 0.2)}), at(t0));
    sim->startScript("function onStart() { ovra.hide('a'); }", "");
    ASSERT_TRUE(loop().runUntil([&] { return !sim->stateOf("a").visible; }));
    sim->stopScript();
}
