/*
 * Feeds scripted key events to the double-tap detector and counts how often it calls onTrigger.
 * The events carry their own times in milliseconds, so the limits are tested to the millisecond
 * without waiting. The table gives each script a new detector, while the second test keeps one
 * detector across changes of the setting. Both tests use the same settings domain and clear it
 * first.
 */
#include "app/DoubleTapHotkey.h"

#include "platform/Folders.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace ovra;
using Key = DoubleTapHotkey::Key;

namespace {

// "a+0 a-100" is Alt down at 0 ms and up at 100 ms; s, c, w (Super) and k (any other key) likewise.
std::vector<DoubleTapHotkey::KeyEvent> parse(const std::string& script)
{
    // A step is a key letter, a sign and a time: "a+200" becomes Alt, down, 200. A sign other than
    // + means up, and a letter not listed below means Key::Other.
    std::vector<DoubleTapHotkey::KeyEvent> out;
    std::istringstream in(script);
    std::string step;
    while (in >> step) {
        Key key = step[0] == 'a' ? Key::Alt : step[0] == 's' ? Key::Shift : step[0] == 'c' ? Key::Control
                : step[0] == 'w' ? Key::Super : Key::Other;
        out.push_back({key, step[1] == '+', std::stoll(step.substr(2))});
    }
    return out;
}

} // namespace

TEST(DoubleTapHotkey, TheTapTable)
{
    folders::ensure(folders::config());
    Settings settings("double-tap-test");
    settings.removePersistentDomain();
    // The field triggers is the expected count for the whole script. In the row with four presses,
    // those at 100 and 300 trigger: the one at 200 doesn't, because a press that triggered isn't
    // also a first tap.
    struct Case {
        const char* what;
        const char* script;
        int triggers;
        bool enabled = true;
    } cases[] = {
        {"two quick taps trigger at the second press", "a+0 a-100 a+200", 1},
        {"left then right Alt (or AltGr) count the same", "a+0 a-100 a+200 a-300", 1},
        {"a hold of exactly 0.45 s still counts", "a+0 a-450 a+500", 1},
        {"a hold of 0.451 s doesn't", "a+0 a-451 a+500", 0},
        {"a pause of exactly 0.45 s still counts", "a+0 a-100 a+550", 1},
        {"a late second press starts a new first tap", "a+0 a-100 a+600 a-700 a+800", 1},
        {"a 0.6 s hold, twice", "a+0 a-600 a+700 a-1300", 0},
        {"three quick taps trigger once, a fourth again", "a+0 a-50 a+100 a-150 a+200 a-250 a+300", 2},
        {"auto-repeat while held is no second tap", "a+0 a+30 a+60 a+90 a-400 a+450", 1},
        {"a key between the taps cancels", "a+0 a-100 k+150 k-160 a+200", 0},
        {"Shift held makes Alt no tap", "s+0 a+10 a-100 a+200 s-250", 0},
        {"Alt+Shift between the taps cancels", "a+0 a-100 s+120 s-130 a+200", 0},
        {"Control and Super disqualify too", "c+0 a+10 a-50 a+100 c-150 w+200 a+210 a-250 a+300 w-400", 0},
        {"a released modifier no longer counts", "s+0 s-10 a+100 a-150 a+200", 1},
        {"two Alt keys down together: one press", "a+0 a+20 a-80 a-90 a+200", 1},
        {"a tap, then a press held past the limit, then a quick tap", "a+0 a-100 k+120 a+300 a-900 a+1000", 0},
        {"off: no trigger", "a+0 a-100 a+200", 0, false},
    };
    // The setting is written before the detector is built, and the new detector keeps a
    // half-finished tap of one row out of the next.
    for (auto& c : cases) {
        settings.set("doubleOption", c.enabled);
        DoubleTapHotkey hotkey(settings);
        int triggers = 0;
        hotkey.onTrigger = [&] { ++triggers; };
        for (auto& e : parse(c.script))
            hotkey.handle(e);
        EXPECT_EQ(triggers, c.triggers) << c.what;
    }
}

TEST(DoubleTapHotkey, TurningItOffLeavesTheStateForWhenItIsOnAgain)
{
    Settings settings("double-tap-test");
    settings.removePersistentDomain();
    DoubleTapHotkey hotkey(settings);
    int triggers = 0;
    hotkey.onTrigger = [&] { ++triggers; };
    for (auto& e : parse("a+0 a-100"))
        hotkey.handle(e);
    // The same detector lives on, so it has to notice the change by itself. The press at 150 would
    // complete a double tap if the setting were still on.
    settings.set("doubleOption", false);
    for (auto& e : parse("a+150 a-160"))
        hotkey.handle(e);
    settings.set("doubleOption", true);
    // This press comes 100 ms after the release at 100, within the 450 ms limit, so the tap made
    // before the switch-off can still count as the first one.
    hotkey.handle({Key::Alt, true, 200});
    EXPECT_EQ(triggers, 1);
}
