// The script check against the real child, and the verdicts and stores it keeps in the settings.
#include "platform/ChildProcess.h"
#include "platform/Settings.h"
#include "scenes/SceneScripts.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace ovra;
using json::Value;
using CustomEffects::CheckResult;

// Writes thirty verdicts and thirty stores under the names prefix0 to prefix29, which are the keys
// TwoProcessesWritingAtOnceLoseNothing reads back. It stays outside the unnamed namespace and so
// has external linkage. The 0 it returns is the exit code that test expects from each writer.
int writeVerdictsAndStores(const char* prefix)
{
    // Alternates between the two settings keys, so two writers running together compete for both
    // of them the whole time.
    for (int i = 0; i < 30; ++i) {
        SceneScripts::save({.ok = true}, std::string(prefix) + std::to_string(i));
        SceneScripts::saveStore(Value{{"n", i}}, std::string(prefix) + std::to_string(i));
    }
    return 0;
}

namespace {

class SceneScriptsTest : public ::testing::Test {
protected:
    // All tests share Settings::standard(), so verdicts and stores left by an earlier test or run
    // must go before each one. Nothing is cleared afterwards.
    void SetUp() override
    {
        Settings::standard().remove("scriptChecks");
        Settings::standard().remove("sceneStores");
    }
};

// Gives the ids p0 to p(n-1) in order, and an empty list for 0. The hover cases below rely on p0
// coming first.
std::vector<std::string> props(int n)
{
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back("p" + std::to_string(i));
    return ids;
}

} // namespace

TEST_F(SceneScriptsTest, Verdicts)
{
    // Two slashes and 23,998 letters make exactly 24,000 characters. As a single comment line it
    // is also a valid script without handlers, so only its length can decide the verdict.
    std::string exactly = "//" + std::string(23998, 'x');
    std::string tooLong = exactly + "x";
    // Counts clicks on props and fails on the 21st; hover must name the first prop (or null without props).
    std::string clicks = "var n = 0; function onClick(id, x, y) { if (id !== null && ++n > 20) throw 'too many';"
                         " if (x !== 0.5 || y !== 0.5) throw 'where'; }\n"
                         "function onHover(id) { if (id !== (hovered === undefined ? null : hovered)) throw 'hover ' + id; }\n";
    struct Case {
        std::string name;
        std::string source;
        int props;
        std::optional<std::string> error;  // nothing: passes; "*…": the error ends with …
    };
    for (const Case& c : std::vector<Case>{
             {"empty", "", 0, "The script must be 1–24000 characters."},
             {"24,000 characters", exactly, 0, std::nullopt},
             {"24,001 characters", tooLong, 0, "The script must be 1–24000 characters."},
             {"no handlers", "var a = 1;", 3, std::nullopt},
             {"top-level throw", "\nthrow new Error('nope');", 0, "Error: nope (line 2)"},
             {"endless top level", "for (;;) {}", 0, "The script didn't load in time (an endless loop at the top level?)."},
             {"endless tick", "function onTick() { for (;;) {} }", 0,
              "onTick didn't finish (an endless loop?). Each call must finish in under 30 ms."},
             {"undefined name in a click", "function onClick(id) {\n  missing.go();\n}", 2, "*(line 2)"},
             {"slow key", "function onKey(k) { var e = Date.now() + 120; while (Date.now() < e) {} }", 0, "*ms; keep each call under 30 ms."},
             {"25 props get 20 clicks", "var hovered = 'p0';\n" + clicks, 25, std::nullopt},
             {"no props hover null", "var hovered = null;\n" + clicks, 0, std::nullopt},
             {"the start sees props and seconds", "function onStart(i) { if (i.props.length !== 2 || i.secondsLeft !== 30 ||"
              " i.meeting.title !== 'Weekly design review') throw 'start'; }", 2, std::nullopt},
             {"odd ticks have no music", "function onTick(t, dt, i) { if (Math.round(t / 0.05) % 2 === 1 && i.music !== null) throw 'music';"
              " if (dt !== 0.05 || i.urgency !== 0.2 || i.cursor.x !== 0.5) throw 'tick'; }", 0, std::nullopt},
         }) {
        CheckResult verdict = SceneScripts::checkSync(c.source, props(c.props));
        EXPECT_EQ(verdict.ok, !c.error) << c.name << ": " << verdict.error.value_or("");
        if (c.error && c.error->starts_with("*")) {
            // Stops the whole test when there is no error, since the next line dereferences it.
            ASSERT_TRUE(verdict.error) << c.name;
            EXPECT_TRUE(verdict.error->ends_with(c.error->substr(1))) << c.name << ": " << *verdict.error;
        } else {
            // Compares the optionals themselves, so a passing case must carry no error at all, not
            // even an empty one.
            EXPECT_EQ(verdict.error, c.error) << c.name;
        }
        EXPECT_FALSE(verdict.gpuMs);
        // checkSync stores its own verdict under the hash of the source, failures included,
        // without a call to save.
        EXPECT_EQ(SceneScripts::savedCheck(SceneScripts::hash(c.source)), verdict) << c.name;
    }
    EXPECT_TRUE(SceneScripts::checkSync("function onClick(id) {\n  missing.go();\n}", props(1))
                    .error->starts_with("onClick threw: ReferenceError"));
}

TEST_F(SceneScriptsTest, HashesAndSavedChecks)
{
    // Verdicts are looked up by this digest, so a change of algorithm or letter case would orphan
    // those already saved.
    EXPECT_EQ(SceneScripts::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(SceneScripts::savedCheck(SceneScripts::hash("never")), std::nullopt);
    SceneScripts::save({.ok = false, .error = "x threw: y"}, "h1");
    // The extra parentheses keep the macro from splitting the braced value at its comma.
    EXPECT_EQ(SceneScripts::savedCheck("h1"), (CheckResult{.ok = false, .error = "x threw: y"}));
    // Values of another shape read as no verdict or a failed one.
    Settings::standard().set("scriptChecks", Value{{"h2", Value{{"ok", "yes"}}}, {"h3", 5}});
    EXPECT_EQ(SceneScripts::savedCheck("h2"), CheckResult{});
    EXPECT_EQ(SceneScripts::savedCheck("h3"), CheckResult{});
    // With an array in place of the whole table there is no entry to read, so the answer is no
    // verdict instead of a failed one.
    Settings::standard().set("scriptChecks", Value::array());
    EXPECT_EQ(SceneScripts::savedCheck("h2"), std::nullopt);
}

TEST_F(SceneScriptsTest, The401stVerdictKeepsThe300Newest)
{
    // The table goes straight into the settings because save takes no time, and the test needs
    // known ages.
    Value checks = Value::object();
    for (int i = 0; i < 400; ++i)
        checks["old" + std::to_string(i)] = Value{{"ok", true}, {"at", 1000.0 + i}};
    checks["noTime"] = Value{{"ok", true}};
    // 400 entries plus noTime make 401; dropping old0 leaves 400, so the save below adds the 401st
    // and sets off the trimming.
    checks.erase("old0");
    Settings::standard().set("scriptChecks", checks);
    SceneScripts::save({.ok = true}, "newest");
    Value kept = *Settings::standard().value("scriptChecks");
    ASSERT_EQ(kept.size(), 300u);
    EXPECT_TRUE(kept.contains("newest"));
    EXPECT_TRUE(kept.contains("old399"));
    // The 300 kept are newest and the 299 entries old101 to old399, which puts the cut between
    // old100 and old101.
    EXPECT_TRUE(kept.contains("old101"));
    EXPECT_FALSE(kept.contains("old100"));
    // An entry without a time counts as older than any dated one.
    EXPECT_FALSE(kept.contains("noTime"));
}

TEST_F(SceneScriptsTest, StoresPerTheme)
{
    EXPECT_EQ(SceneScripts::store("my-desk"), Value::object());
    SceneScripts::saveStore(Value{{"best", 12}}, "my-desk");
    SceneScripts::saveStore(Value{{"best", 3}}, "zen");
    EXPECT_EQ(SceneScripts::store("my-desk"), (Value{{"best", 12}}));
    // A second save replaces that theme's store and leaves zen's alone.
    SceneScripts::saveStore(Value{{"best", 13}}, "my-desk");
    EXPECT_EQ(SceneScripts::store("my-desk"), (Value{{"best", 13}}));
    EXPECT_EQ(SceneScripts::store("zen"), (Value{{"best", 3}}));
    Settings::standard().set("sceneStores", Value{{"zen", "not a store"}});
    EXPECT_EQ(SceneScripts::store("zen"), Value::object());
}

TEST_F(SceneScriptsTest, TwoProcessesWritingAtOnceLoseNothing)
{
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (const char* prefix : {"a", "b"}) {
        ChildProcess::Options options;
        // Each child runs this same test program; the environment variable tells it which prefix
        // to write under.
        options.executable = ChildProcess::selfExecutable();
        options.environment["OVRA_SCRIPT_WRITER"] = prefix;
        // Both children are created before either is waited for, so that their writes overlap.
        writers.push_back(std::make_unique<ChildProcess>(options));
    }
    for (auto& w : writers)
        EXPECT_EQ(w->wait(), 0);
    // The children wrote from their own processes, so this one could still hold the settings as
    // they were before.
    Settings::standard().reloadIfChanged();
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < 30; ++i) {
            std::string key = prefix + std::to_string(i);
            // Sixty verdicts stay far below the 401 that start the trimming, so a missing key
            // means a lost write.
            EXPECT_TRUE(SceneScripts::savedCheck(key)) << key;
            EXPECT_EQ(SceneScripts::store(key), (Value{{"n", i}})) << key;
        }
}
