// The "Sound output" widget and its nearby list: rows, limits, statuses, menus, and their pictures.
#include "BluetoothTesting.h"
#include "support/AccessibilityTree.h"

#include "kit/OvraPicker.h"
#include "music/BluetoothWidgetView.h"
#include "music/NearbyDevicesList.h"
#include "platform/Workspace.h"
#include "support/PresetThemes.h"
#include "ui/views/Accessibility.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <filesystem>
#include <functional>

using namespace ovra;
using namespace ovra::test;

namespace {

using ovra::testing::labelsOf;

using Device = BluetoothAudio::Device;

// A row's button reads its texts together: "Headset 1 Click to connect".
bool has(const std::vector<std::string>& labels, const std::string& text)
{
    // The text must end the label or be followed by a space: "Headset 1" is found in "Headset 1
    // Click to connect" but not in "Headset 10". Only the first place where the text occurs in a
    // label is looked at, and what stands before it doesn't matter.
    return std::any_of(labels.begin(), labels.end(), [&](const std::string& l) {
        auto at = l.find(text);
        return at != std::string::npos && (at + text.size() == l.size() || l[at + text.size()] == ' ');
    });
}

// The list as the popup shows it: following both models.
View observed(const NearbyDevicesList& list, NearbyBluetooth& nearby, BluetoothAudio& bt)
{
    // The list is copied into the component, but both models are held by reference, so a host
    // showing this view must be gone before the models are.
    return Component("Observed", [list, &nearby, &bt](Scope& s) {
        s.observe(observing(nearby));
        s.observe(observing(bt));
        return list.body();
    });
}

class BluetoothWidget : public BluetoothFixture {
protected:
    void SetUp() override
    {
        BluetoothFixture::SetUp();
        workspace = std::make_shared<RecordingWorkspace>();
        Workspace::setStandard(workspace);
    }
    void TearDown() override
    {
        // Work that a closed host posted for the nearby model has to run while that model still
        // exists. The model then goes before the base class destroys the audio model it was built
        // on.
        settle();
        nearby.reset();
        Workspace::setStandard(nullptr);
        BluetoothFixture::TearDown();
    }
    // Starts over with count paired headsets, the first connected of them connected, and new
    // models. It can be called several times in a test; views and hosts from before must not be
    // used afterwards, since they refer to the old models.
    void paired(int count, int connected = 0)
    {
        settle(); // what a host that went posts for the list
        // Has to come before make(), which destroys the audio model this one refers to.
        nearby.reset();
        bus.records.clear();
        for (int i = 0; i < count; ++i) {
            char address[32];
            // Numbers the addresses from 01, so "Headset 1" has the address ending in 01, and
            // later code can name its output by that address.
            std::snprintf(address, sizeof address, "AA:BB:CC:DD:EE:%02d", i + 1);
            bus.records.push_back(headset(address, "Headset " + std::to_string(i + 1), i < connected));
        }
        make();
        nearby = std::make_unique<NearbyBluetooth>(bus, *audio, loop);
        // The model is not started here, so no regular refresh runs, and the list is read once by
        // hand.
        audio->refresh();
        settle();
    }
    // Bound to the models of the latest paired() call. Without a box the view falls back to its
    // own row limit.
    BluetoothWidgetView widget(bool live, std::optional<Size> box = std::nullopt, const std::string& theme = "midnight")
    {
        return BluetoothWidgetView(ovra::testing::preset(theme), HAlign::Leading, live, box, *audio, *nearby);
    }
    // The first update builds the view, settle() runs the work this posted, and the second update
    // takes in what that work changed. Labels read after the first update alone could be out of
    // date.
    std::vector<std::string> shown(const BluetoothWidgetView& w)
    {
        ViewHost host([w] { return w.body(); }, {300, 400});
        host.update();
        settle();
        host.update();
        return labelsOf(host.accessibilityTree());
    }
    std::shared_ptr<RecordingWorkspace> workspace;
    std::unique_ptr<NearbyBluetooth> nearby;
};

TEST_F(BluetoothWidget, RowLimitsFollowTheBox)
{
    // The limit depends on the box alone, so no devices are needed.
    paired(0);
    struct Case {
        std::optional<double> height;
        int rows;
    } cases[] = {{std::nullopt, 4}, {100, 1}, {129, 1}, {130, 2}, {178, 3}, {226, 4}, {274, 5}};
    // In a failure message -1 stands for the case without a box. From 130 on, every 48 more in
    // height gives another row: 130 holds 2, 178 holds 3, 226 holds 4 and 274 holds 5, while 129
    // just misses the second.
    for (const Case& c : cases)
        EXPECT_EQ(widget(true, c.height ? std::optional<Size>(Size{248, *c.height}) : std::nullopt).rowLimit(), c.rows)
            << (c.height ? *c.height : -1);
}

TEST_F(BluetoothWidget, ShowsAtMostTheLimitAndCountsTheRestFromTheFourth)
{
    // The count starts after the fourth device, however many rows fit. Five devices in a box of
    // 178 show 3 rows, yet the line says "1 more…" (5 − 4), not 2. Four devices in a box of 100
    // show one row and no such line, although three are left out.
    struct Case {
        int devices;
        std::optional<double> height;
        int rows;
        std::optional<std::string> more;
    } cases[] = {{6, std::nullopt, 4, "2 more…"}, {5, 178, 3, "1 more…"}, {4, 100, 1, std::nullopt}, {4, std::nullopt, 4, std::nullopt}};
    for (const Case& c : cases) {
        paired(c.devices);
        auto labels = shown(widget(true, c.height ? std::optional<Size>(Size{248, *c.height}) : std::nullopt));
        int rows = 0;
        // Each device found adds 1, as a true result counts as one.
        for (int i = 1; i <= c.devices; ++i)
            rows += has(labels, "Headset " + std::to_string(i));
        EXPECT_EQ(rows, c.rows) << c.devices;
        EXPECT_EQ(has(labels, "2 more…") || has(labels, "1 more…"), c.more.has_value()) << c.devices;
        if (c.more)
            EXPECT_TRUE(has(labels, *c.more));
    }
}

TEST_F(BluetoothWidget, StatusesHelpAndMenus)
{
    paired(2, 1);
    BluetoothWidgetView w = widget(true);
    // The two flags are connected and isOutput, in that order. These devices aren't on the bus:
    // the texts come from the values passed in, as long as no switch or problem concerns their
    // ids.
    Device output{"o", "Output", true, true}, connected{"c", "Connected", true, false}, idle{"i", "Idle", false, false};
    EXPECT_EQ(w.status(output), "Playing here");
    EXPECT_EQ(w.status(connected), "Connected · click to listen");
    EXPECT_EQ(w.status(idle), "Click to connect");
    EXPECT_EQ(w.help(output), "Output is playing");
    EXPECT_EQ(w.help(idle), "Switch the sound to Idle");
    auto menu = w.menu(connected);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].row.title, "Disconnect Connected");
    EXPECT_EQ(menu[0].row.icon, "xmark.circle");
    EXPECT_TRUE(w.menu(idle).empty());
    EXPECT_TRUE(widget(false).menu(connected).empty()) << "not live, no menu";

    // While a switch runs and after it failed.
    Device first = audio->devices().at(1);
    // Despite its name, first is the second entry in the list, Headset 2, as paired(2, 1)
    // connected only Headset 1. It has to be unconnected, or the click would skip the connection
    // and "Connecting…" would not be tested.
    ASSERT_FALSE(first.connected);
    bus.connectAnswer = FakeBluetoothBus::Answer::Never;
    w.click(first);
    settle();
    // lastTapped belongs to the class, not to one model, so its value stays when paired() builds a
    // new one.
    EXPECT_EQ(BluetoothAudio::lastTapped, first.id);
    EXPECT_EQ(w.status(first), "Connecting…");
    EXPECT_TRUE(has(shown(w), "Connecting…"));
    // Goes past the 20 s after which an unanswered connection is given up.
    pass(21s);
    // first is still the copy taken before the click, so the new text must come from the model's
    // problem, matched by id.
    EXPECT_EQ(w.status(first), "Couldn't connect. Is it on and nearby?");
    EXPECT_TRUE(saw("row clicked: Headset 2, live true"));
}

TEST_F(BluetoothWidget, NotLiveShowsTheSamplesAndSwitchesNothing)
{
    paired(2);
    BluetoothWidgetView w = widget(false);
    auto labels = shown(w);
    for (const char* name : {"AirPods Pro", "AirPods Max", "Kitchen speaker", "Playing here"})
        EXPECT_TRUE(has(labels, name)) << name;
    EXPECT_FALSE(has(labels, "Pair new headphones or a speaker"));
    // A click in the samples is still logged and remembered as the last tap, but it stops short of
    // asking for a switch, so the sound stays where it is.
    w.click(BluetoothAudio::samples()[1]);
    settle();
    EXPECT_EQ(BluetoothAudio::lastTapped, "s2");
    EXPECT_TRUE(saw("row clicked: AirPods Max, live false"));
    EXPECT_FALSE(saw("switch to AirPods Max: asked"));
}

TEST_F(BluetoothWidget, WithoutAccessTheCardOffersTheWayIn)
{
    // Set before paired(), so that the new models meet this radio state from the start. The paired
    // headset is on the bus, yet its row stays hidden.
    bus.adapters = BluetoothRadio::Off;
    paired(1);
    auto labels = shown(widget(true));
    EXPECT_TRUE(has(labels, "Allow Bluetooth"));
    EXPECT_FALSE(has(labels, "Headset 1"));
    EXPECT_FALSE(has(labels, "Pair new headphones or a speaker"));

    bus.adapters = BluetoothRadio::Missing;
    paired(1);
    labels = shown(widget(true));
    EXPECT_TRUE(has(labels, "Bluetooth isn't available on this computer."));
    EXPECT_TRUE(has(labels, "Open Settings"));
    // Needs no new models: the next widget is built from scratch and asks the workspace again.
    workspace->hasSettings = false;
    EXPECT_FALSE(has(shown(widget(true)), "Open Settings")) << "hidden without a settings program";
}

TEST_F(BluetoothWidget, NoPairedDeviceSaysHowToPairSome)
{
    paired(0);
    auto labels = shown(widget(true));
    EXPECT_TRUE(has(labels, "No Bluetooth headphones paired. Press + to pair some."));
    EXPECT_TRUE(has(labels, "Pair new headphones or a speaker"));
}

TEST(NearbyDevicesListRules, RowDetails)
{
    using Pairing = NearbyBluetooth::Pairing;
    NearbyBluetooth::Found f{"a", "New Buds"};
    using Detail = NearbyDevicesList::Detail;
    // The two cases with "failed" differ only in the id. A pairing for "b" leaves the row of "a"
    // empty, so a message shows just on the row it concerns.
    struct Case {
        std::optional<Pairing> pairing;
        Detail detail;
    } cases[] = {
        {std::nullopt, {}},
        {Pairing{Pairing::State::pairing, "a"}, {"Pairing…", true}},
        {Pairing{Pairing::State::needsSettings, "a"}, {"Needs a code: pair it in Bluetooth Settings", false}},
        {Pairing{Pairing::State::failed, "a"}, {"Couldn't pair. Try again?", false}},
        {Pairing{Pairing::State::failed, "b"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NearbyDevicesList::foundDetail(f, c.pairing), c.detail);
    Device connected{"c", "C", true, false};
    // The id being switched to comes before the connected flag, because a connected device still
    // waits for its output.
    EXPECT_EQ(NearbyDevicesList::pairedDetail(connected, std::string("c")), (Detail{"Connecting…", true}))
        << "connecting even when connected";
    EXPECT_EQ(NearbyDevicesList::pairedDetail({"o", "O", true, true}, std::nullopt), (Detail{"Playing here", false}));
    EXPECT_EQ(NearbyDevicesList::pairedDetail(connected, std::nullopt), (Detail{"Connected", false}));
    EXPECT_EQ(NearbyDevicesList::pairedDetail({"i", "I", false, false}, std::nullopt), Detail{});
}

TEST_F(BluetoothWidget, TheNearbyListShowsPairedDevicesFromFive)
{
    // Four is the widget's row limit without a box, so five is the first count at which the widget
    // leaves a device out and the list has to show it.
    for (int count : {4, 5}) {
        paired(count);
        NearbyDevicesList list(ovra::testing::preset("midnight"), *nearby, *audio);
        ViewHost host([this, list] { return observed(list, *nearby, *audio); }, {290, 600});
        // Showing the list is what starts the search; nothing here calls startSearching(). The
        // search begins during settle(), and the second update shows it.
        host.update();
        settle();
        host.update();
        auto labels = labelsOf(host.accessibilityTree());
        // Either spelling of the heading counts.
        EXPECT_EQ(has(labels, "YOUR DEVICES") || has(labels, "Your devices"), count >= 5) << count;
        EXPECT_EQ(has(labels, "Headset 5"), count >= 5);
        EXPECT_TRUE(has(labels, "Looking for headphones and speakers…")) << "it searches while shown";
        EXPECT_TRUE(nearby->searching());
    }
}

// The widget's and the list's states in a light and a dark theme, for a look.
TEST_F(BluetoothWidget, ContactSheet)
{
    // The pictures go to a png folder below the current directory. The test checks that they can
    // be written; how they look is judged by eye.
    std::string dir = (std::filesystem::current_path() / "png").string();
    std::filesystem::create_directories(dir);
    for (const char* theme : {"paper", "midnight"}) {
        OverlayTheme look = ovra::testing::preset(theme);
        Color behind = std::string(theme) == "paper" ? Color::rgb(0.96, 0.95, 0.92) : Color::rgb(0.08, 0.09, 0.14);
        // As a board shows it: the theme's text colour over its backdrop.
        auto onBoard = [look, behind](View v) { return ZStack({ColorView(behind), v.foreground(look.text)}); };
        // Two connected devices, the first also carrying the sound, put three kinds of row into
        // one picture: playing, connected and idle. Six devices also bring the "2 more…" line.
        paired(6, 2);
        sound.sinks.push_back(bluezSink("AA:BB:CC:DD:EE:01", "Headset 1"));
        sound.current = sound.sinks.back().name;
        audio->refresh();
        settle();
        struct Sheet {
            std::string name;
            BluetoothWidgetView view;
        };
        // A height of 180 lies between 178 and 226, so the boxed picture has three rows.
        std::vector<Sheet> sheets = {{"live", widget(true, std::nullopt, theme)},
                                     {"boxed", widget(true, Size{248, 180}, theme)},
                                     {"samples", widget(false, std::nullopt, theme)}};
        for (const Sheet& s : sheets) {
            // The view and the backdrop function are copied into the closure, so it doesn't depend
            // on the loop variable.
            ViewHost host([v = s.view, onBoard] { return onBoard(v.body().padding(12)); }, {280, 320});
            host.update();
            settle();
            host.update();
            EXPECT_TRUE(host.writePng(dir + "/bluetooth-" + s.name + "-" + theme + ".png", 2, 0));
        }
        nearby->startSearching();
        settle();
        bus.see({.address = "AA:BB:CC:DD:EE:30", .name = "New Buds", .deviceClass = 2360324});
        bus.see({.address = "AA:BB:CC:DD:EE:31", .name = "Kitchen speaker", .deviceClass = 2360324});
        settle();
        // The answer is held back so that the pairing is still under way when the picture is
        // taken: the first device found shows "Pairing…" and the second an ordinary row.
        bus.pairAnswer = FakeBluetoothBus::Answer::Later;
        nearby->pair(nearby->found().at(0));
        settle();
        NearbyDevicesList list(ovra::testing::preset(theme), *nearby, *audio);
        ViewHost host([this, list, onBoard] { return onBoard(observed(list, *nearby, *audio)); }, {290, 700});
        host.update();
        settle();
        host.update();
        EXPECT_TRUE(host.writePng(dir + std::string("/bluetooth-nearby-") + theme + ".png", 2, 0));
        // Ends this theme's search before the next round replaces the models.
        nearby->stopSearching();
    }
}

} // namespace
