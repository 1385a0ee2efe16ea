// The page open while the real connector (`ovra --mcp`, driven by the MCP SDK) writes the same
// settings, read back from the settings file with jq.
#include "../themes/TestPictures.h"
#include "../themes/ThemeTesting.h"

#include "menu/MenuNavigation.h"
#include "overlay/OverlayProviders.h"
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "theme-editing/AppearanceView.h"
#include "theme-editing/ThemeRulesSection.h"
#include "theme-editing/ThemeTrash.h"
#include "ui/views/Accessibility.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "themes/ThemeLibrary.h"
#include "ui/FilePicker.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Built from a compile-time path, so the scripts are found whatever folder the test runs in.
const std::string peers = std::string(OVRA_SOURCE_DIR) + "/tests/peers";

// Hands this test's private folders to the Node process, so that the connector it starts works on
// the same settings file as the page. The folder variables must be set, since a null pointer can't
// be turned into a string.
std::map<std::string, std::optional<std::string>> homeEnvironment()
{
    std::map<std::string, std::optional<std::string>> env;
    for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env[key] = std::getenv(key);
    env["QT_QPA_PLATFORM"] = std::nullopt;
    return env;
}

// What jq reads at the path of the settings file.
std::string jq(const std::string& filter)
{
    // jq is a separate process that reads the file, so its answer shows what was really written
    // and not what Settings holds in memory. With -r a string comes back without quotes and can be
    // compared directly.
    ChildProcess::Options options;
    options.executable = "/usr/bin/env";
    options.arguments = {"jq", "-r", filter, Settings::standard().path()};
    options.pipeOutput = true;
    options.timeLimit = 10000ms;
    ChildProcess child(options);
    std::string out = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << out;
    // jq ends its output with a newline, which would spoil the comparisons.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Runs the page in this process and the connector in another, with the settings file as their
// meeting point. A test changes one side, then looks at the other through jq, the tool answers or
// the hosted views. Nothing moves on the page by itself: its loop, the reload of the settings and
// the view updates all happen inside pump.
class AppearanceConnectorTest : public testing::ThemeSettingsTest {
protected:
    void SetUp() override
    {
        // Checked before anything is replaced, so a skipped test has no loop or runner to put
        // back.
        if (!files::exists(peers + "/node_modules/@modelcontextprotocol/sdk/package.json"))
            GTEST_SKIP() << "the MCP SDK isn't installed (scripts/setup installs it)";
        ThemeSettingsTest::SetUp();
        MainLoop::setMain(&loop);
        nav = std::make_shared<MenuNavigation>(true, false, false);
        // The tiles' thumbnails come back empty at once: no drawing child outlives the test's loop.
        savedRunner = ThemeThumbnails::runner();
        ThemeThumbnails::runner().run = [](const ThemeThumbnails::Batch& batch, const std::optional<std::string>&,
                                           const ThemeThumbnails::HelperDone& done) {
            for (const ThemeThumbnails::Job& job : batch.jobs)
                done(job.digest, std::nullopt);
        };
        const OverlayProviders& stills = OverlayProviders::stills();
        // A copy of the still providers with the background wrapped. The original function is
        // captured by value, so the wrapper calls that one and not itself, and each background
        // built for the page adds one to previewBuilds.
        counting = stills;
        counting.background = [this, draw = stills.background](const OverlayProviders::BackgroundRequest& r) {
            ++previewBuilds;
            return draw ? draw(r) : EmptyView();
        };
    }
    void TearDown() override
    {
        host.reset();
        nav.reset();
        finishThumbnails();
        // GoogleTest calls TearDown after a skipped SetUp too. savedRunner is then still empty and
        // must not replace the real runner.
        if (savedRunner.run)
            ThemeThumbnails::runner() = savedRunner;
        // The loop is a member of this fixture, so the global pointer must be cleared before the
        // fixture is destroyed.
        MainLoop::setMain(nullptr);
        ThemeSettingsTest::TearDown();
    }
    // Answers the thumbnails still asked for, so no waiting load outlives the test.
    void finishThumbnails() { loop.runFor(std::chrono::milliseconds(300)); }
    // The page on Midnight's chrome, so any other chosen theme draws its own background.
    void openPage()
    {
        AppearanceView page{.theme = OverlayTheme::named("midnight"), .nav = nav, .providers = &counting};
        // The page is captured by value because the host builds the body again long after this
        // method has returned. It keeps a pointer to counting, which therefore must outlive the
        // host.
        host = std::make_unique<ViewHost>([page] { return page.body(); }, Size{1440, 900});
        pump(100ms);
    }
    // Each round runs the loop, reloads the settings if the file changed and then updates the
    // views, so a write by the connector can show in the same round. The check comes last, so even
    // a span of 0 does one round.
    void pump(std::chrono::milliseconds span)
    {
        auto until = std::chrono::steady_clock::now() + span;
        do {
            loop.runFor(5ms);
            // What the app's file watcher does; a watcher would outlive this test's loop.
            Settings::standard().reloadIfChanged();
            host->update();
        } while (std::chrono::steady_clock::now() < until);
    }
    // Runs the calls in one real MCP session while the page keeps updating; the session's output.
    std::string session(const json::Value& calls)
    {
        // The calls go to the script as a file in the private home, so each session overwrites the
        // one before.
        std::string callsFile = std::string(std::getenv("HOME")) + "/appearance-calls.json";
        files::writeAtomically(callsFile, json::write(calls));
        std::string output;
        int status = -1;
        std::atomic<bool> finished{false};
        // Reading the child's output blocks, so it happens on a second thread while this one keeps
        // the page alive. The loop, the settings and the host are touched only from this side.
        std::thread runner([&] {
            ChildProcess::Options options;
            options.executable = "/usr/bin/env";
            options.arguments = {"node", peers + "/mcp-session.mjs", OVRA_EXECUTABLE, callsFile};
            options.environment = homeEnvironment();
            options.pipeOutput = true;
            options.timeLimit = 60s;
            ChildProcess node(options);
            output = node.readAllOutput();
            status = node.wait();
            // Set last, once output and status are written; the join below then makes both
            // readable here.
            finished = true;
        });
        while (!finished)
            pump(10ms);
        runner.join();
        // An EXPECT, because the fatal ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_EQ(status, 0) << output;
        return output;
    }
    // Pumps until the condition holds or the time is up; whether it held.
    bool within(std::chrono::milliseconds limit, const std::function<bool()>& condition)
    {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < until)
            pump(10ms);
        // Asked once more after the time is up, so a change made by the last pump still counts.
        return condition();
    }

    // The Customize panel of the page on Midnight's chrome, hosted tall enough to show its rows.
    void openPanel()
    {
        // No providers are given here, unlike in openPage, so previewBuilds doesn't count what the
        // panel draws.
        AppearanceView page{.theme = OverlayTheme::named("midnight"), .nav = nav,
                            .state = std::make_shared<AppearanceView::PageState>(ThemeTier::Minimal)};
        host = std::make_unique<ViewHost>([page] { return page.customizePanel(); }, Size{360, 2400});
        pump(100ms);
    }
    static void flatten(const std::vector<AccessibilityElement>& from, std::vector<AccessibilityElement>& into)
    {
        // A parent comes before its children, so element finds the outer one first when both carry
        // the label.
        for (const AccessibilityElement& e : from) {
            into.push_back(e);
            flatten(e.children, into);
        }
    }
    // The first element of the host with exactly this label (and role, when given).
    std::optional<AccessibilityElement> element(const std::string& label, std::optional<AccessibilityRole> role = {})
    {
        // The result is a copy from the tree as it is now. Its frame and value go stale once the
        // page updates, so look it up again after a pump.
        std::vector<AccessibilityElement> all;
        flatten(host->accessibilityTree(), all);
        for (const AccessibilityElement& e : all)
            if (e.label == label && (!role || e.role == *role))
                return e;
        return std::nullopt;
    }
    // Presses and releases at the centre of the element's frame, then pumps so the action and the
    // redraw it causes are done on return. A missing label fails the test but only leaves this
    // method; the caller carries on.
    void click(const std::string& label)
    {
        auto e = element(label);
        ASSERT_TRUE(e) << label;
        Point at{e->frame.midX(), e->frame.midY()};
        host->handle({.type = WindowEvent::Type::PointerDown, .position = at, .button = 1});
        host->handle({.type = WindowEvent::Type::PointerUp, .position = at, .button = 1});
        pump(50ms);
    }
    // The text each tool call of a session's output answered, read as JSON.
    static std::vector<json::Value> answers(const std::string& output)
    {
        std::vector<json::Value> out;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            // Parsing without exceptions turns a line that isn't JSON into a discarded value,
            // which is no object and is skipped like the other events.
            json::Value event = json::Value::parse(line, nullptr, false);
            if (!event.is_object() || event.value("event", "") != "call")
                continue;
            const json::Value& content = event["result"]["content"];
            // A call without text content still adds an entry, a discarded value, so answers stay
            // in the order of the calls and their count can be checked.
            std::string text = content.is_array() && !content.empty() ? content[0].value("text", "") : "";
            out.push_back(json::Value::parse(text, nullptr, false));
        }
        return out;
    }
    // The ids `list_themes` lists, one session's answer.
    static std::vector<std::string> listedIDs(const json::Value& listing)
    {
        std::vector<std::string> ids;
        // An answer of another shape gives an empty list instead of throwing.
        if (listing.is_object() && listing.contains("themes") && listing["themes"].is_array())
            for (const json::Value& t : listing["themes"])
                ids.push_back(t.value("id", ""));
        return ids;
    }

    // Members are destroyed in reverse order, so the loop outlasts the host and the other members
    // below.
    QtMainLoop loop;
    ThemeThumbnails::Runner savedRunner;
    std::shared_ptr<MenuNavigation> nav;
    OverlayProviders counting;
    // Only ever grows, so tests note its value and look for a rise rather than an exact count.
    std::atomic<int> previewBuilds{0};
    std::unique_ptr<ViewHost> host;
};

TEST_F(AppearanceConnectorTest, TheConnectorsEditOfTheChosenThemeRedrawsThePreview)
{
    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    AppearanceView::setThemeID(mine);
    // Written before the session, to show later that the connector's own rule didn't replace it.
    ThemeRulesSection::calendarRule("acct|home").set("dusk");
    openPage();
    int before = previewBuilds;
    std::string keyBefore = AppearanceView::previewKey();
    // With no build counted so far, the providers wouldn't be in use and the later comparison
    // would prove nothing.
    ASSERT_GT(before, 0);

    // The raw string is closed and opened again around the id, which puts the new theme's id into
    // the JSON. The second call sets a rule for another calendar than the page did.
    session(json::Value::parse(R"([
        {"name": "update_theme", "arguments": {"id": ")" + mine + R"(", "style": {"titleSize": 90}}},
        {"name": "apply_theme", "arguments": {"theme_id": "ink", "scope": "calendar", "calendar_id": "acct|work"}}
    ])"));
    auto wrote = std::chrono::steady_clock::now();
    // The session pumps the page while it runs, so the redraw may already have happened and within
    // then returns at once. The 2 seconds count from the end of the session.
    EXPECT_TRUE(within(2s, [&] { return previewBuilds > before; })) << "the preview shows the edited theme";
    EXPECT_LT(std::chrono::steady_clock::now() - wrote, 2s);
    EXPECT_NE(AppearanceView::previewKey(), keyBefore);

    // A page write after the connector's keeps its rule, and the page's own from before.
    ThemeRulesSection::calendarRule("acct|team").set("paper");
    // The rules are stored as Base64 text under a key named "$data", quoted so that jq doesn't
    // take it for a variable. Decoding it and parsing the JSON gives the calendar rules by id.
    std::string rules = R"(.themeRules["$data"] | @base64d | fromjson | .byCalendar)";
    EXPECT_EQ(jq(rules + R"(["acct|work"])"), "ink");
    EXPECT_EQ(jq(rules + R"(["acct|home"])"), "dusk");
    EXPECT_EQ(jq(rules + R"(["acct|team"])"), "paper");
}

TEST_F(AppearanceConnectorTest, ThePreviewIsReplacedForTheCountdownButNotForTheLeadTime)
{
    AppearanceView::setThemeID("dusk");
    openPage();
    int before = previewBuilds;
    Settings::standard().set("leadMinutes", 4);
    // That nothing is redrawn can only be seen by letting time pass, so this is a fixed pump; the
    // change below can stop waiting as soon as it shows.
    pump(200ms);
    EXPECT_EQ(previewBuilds, before) << "the lead time shows nowhere in the preview";
    Settings::standard().set("countdownStyle", "ring");
    EXPECT_TRUE(within(1s, [&] { return previewBuilds > before; })) << "Big ring replaces the preview";
}

TEST_F(AppearanceConnectorTest, APickedPictureLandsInTheSettingsFile)
{
    AppearanceView::setThemeID("ink");
    openPage();
    std::string picture = std::string(std::getenv("HOME")) + "/beach.bmp";
    files::writeAtomically(picture, testing::bmp(8, 8, 10, 120, 200));
    ScriptedFilePicker picker;
    // The answer is given before the pick starts, so no one has to choose a file.
    picker.answer(FilePick::chosen(picture));
    AppearanceView page{.theme = OverlayTheme::named("midnight"), .nav = nav,
                        .state = std::make_shared<AppearanceView::PageState>(ThemeTier::Minimal)};
    bool done = false;
    // The task sets done after pickImage has finished, while within keeps the loop running. done
    // is captured by reference, so it must stay in scope until then.
    spawn([page, &done]() -> Task<void> {
        co_await page.pickImage(true, "custom");
        done = true;
    });
    ASSERT_TRUE(within(5s, [&] { return done; }));
    std::string stored = jq(".customImagePath");
    EXPECT_EQ(stored, AppearanceView::customImagePath());
    // Comparing the bytes shows that the stored path leads to the picture unchanged, not merely
    // that some path was written.
    EXPECT_EQ(files::read(stored), testing::bmp(8, 8, 10, 120, 200));
    // The theme was ink before, so picking the picture also switched it.
    EXPECT_EQ(jq(".theme"), "custom");
}

// "Make a copy" in the panel makes the copy the theme in use, in the settings file and for the
// connector; its deletion is seen there at once, with the tombstone a merge needs.
TEST_F(AppearanceConnectorTest, ACopyAndItsDeletionReachTheSettingsFileAndTheConnector)
{
    AppearanceView::setThemeID("midnight");
    openPanel();
    click("Make a copy");
    std::string copy = AppearanceView::themeID();
    // A search limited to position 0 tests for the prefix. It stops the test here because the id
    // is used in the checks that follow.
    ASSERT_EQ(copy.rfind("my-", 0), 0u) << copy;
    EXPECT_EQ(jq(".theme"), copy);
    std::string mine = R"(.customThemes["$data"] | @base64d | fromjson)";
    // Picks the stored theme with the copy's id and reads its name, which is still that of the
    // theme it was made from.
    EXPECT_EQ(jq(mine + R"( | map(select(.id == ")" + copy + R"(")) | .[0].name)"), "Midnight");

    // Another process answers here, so the copy must have reached it through the shared files.
    auto seen = answers(session(json::Value::parse(R"([{"name": "list_themes"}])")));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value("in_use", ""), copy);
    auto listed = listedIDs(seen[0]);
    EXPECT_NE(std::find(listed.begin(), listed.end(), copy), listed.end()) << "list_themes lists the copy";

    click("Delete theme");
    ASSERT_TRUE(ThemeTrash::shared()->last.get()) << "the deletion waits for Undo";
    // The file no longer holds the theme although the deletion can still be undone: waiting for
    // Undo doesn't delay the write.
    EXPECT_EQ(jq(mine + " | length"), "0");
    EXPECT_EQ(jq(".deletedThemes | has(\"" + copy + "\")"), "true");
    seen = answers(session(json::Value::parse(R"([{"name": "list_themes"}])")));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value("in_use", ""), "midnight") << "the deleted active theme gives way to Midnight";
    listed = listedIDs(seen[0]);
    EXPECT_EQ(std::find(listed.begin(), listed.end(), copy), listed.end()) << "list_themes still lists the deleted copy";
    // Ends the wait for Undo, so no pending deletion is carried into the next test.
    ThemeTrash::shared()->finish();
}

// A pointer drag on "Darken" is in the file as it happens, so the connector's `get_theme` reads it;
// the connector's `update_theme` then shows in the open editor's slider.
TEST_F(AppearanceConnectorTest, DraggingDarkenReachesTheConnectorAndItsEditReachesTheSlider)
{
    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    AppearanceView::setThemeID(mine);
    openPanel();
    auto slider = element("Darken", AccessibilityRole::Slider);
    ASSERT_TRUE(slider) << "the style editor shows Darken";
    double y = slider->frame.midY();
    // Leaves 7 pixels free at both ends of the slider. For a frame 214 wide the track is 200, so
    // the press lands 20 pixels along it and the release 100.
    double x0 = slider->frame.x + 7, width = slider->frame.width - 14;
    host->handle({.type = WindowEvent::Type::PointerDown, .position = {x0 + width * 0.1, y}, .button = 1});
    pump(20ms);
    // The pumps between the events let the page take in each step, as in a real drag, instead of
    // seeing them all at once.
    host->handle({.type = WindowEvent::Type::PointerMove, .position = {x0 + width * 0.5, y}, .button = 1});
    pump(20ms);
    host->handle({.type = WindowEvent::Type::PointerUp, .position = {x0 + width * 0.5, y}, .button = 1});
    pump(20ms);
    std::string dim = R"(.customThemes["$data"] | @base64d | fromjson | .[0].style.dim)";
    // Halfway along the track stands for a dim of 0.45, and the tolerance allows for rounding to
    // whole pixels or steps.
    EXPECT_NEAR(std::stod(jq(dim)), 0.45, 0.01) << "the drag is in the file when the pointer lets go";

    // The calls are answered in order, so get_theme reads the dragged value before update_theme
    // replaces it with 0.2.
    auto seen = answers(session(json::Value::parse(R"([
        {"name": "get_theme", "arguments": {"id": ")" + mine + R"("}},
        {"name": "update_theme", "arguments": {"id": ")" + mine + R"(", "style": {"dim": 0.2}}}
    ])")));
    ASSERT_EQ(seen.size(), 2u);
    const json::Value& got = seen[0];
    ASSERT_TRUE(got.is_object()) << got.dump();
    // Accepts the style either under its own key or as the answer itself. The pointer leads into
    // seen, which must stay unchanged while it is used.
    const json::Value* style = got.contains("style") ? &got["style"] : &got;
    ASSERT_TRUE(style->contains("dim")) << got.dump();
    EXPECT_NEAR((*style)["dim"].get<double>(), 0.45, 0.01) << "get_theme reads the dragged value";
    // The slider tells assistive tools the value as its row shows it.
    auto sliderValue = [&] {
        // Looked up anew each time, since the slider found before the drag is a copy with the old
        // value. A slider that has gone gives "none", which fails the comparison and shows in the
        // message.
        auto now = element("Darken", AccessibilityRole::Slider);
        return now ? now->value : std::string("none");
    };
    EXPECT_TRUE(within(2s, [&] { return sliderValue() == "20%"; }))
        << "the open editor shows the connector's value, not " << sliderValue();
}

} // namespace
} // namespace ovra
