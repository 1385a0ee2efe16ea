// The paired-device model: what it lists, its watching and access, on the fake bus and outputs.
#include "BluetoothTesting.h"

#include "platform/ToolRun.h"

using namespace ovra;
using namespace ovra::test;

namespace {

using Device = BluetoothAudio::Device;

TEST(BluetoothAudioRules, TheIconFollowsTheNameInAnyCase)
{
    // The cases mix letter cases and names that fit more than one rule, so they pin the order of
    // the rules as well as their words. A name that fits none, such as "WH-1000XM4", gets the
    // plain headphones.
    struct Case {
        const char* name;
        const char* symbol;
    } cases[] = {
        {"Ada's AirPods Max", "airpodsmax"},  // before the plain AirPods rule
        {"AIRPODS PRO", "airpodspro"},
        {"airpods", "airpods"},
        {"Beats Studio", "beats.headphones"},
        {"Kitchen speaker", "hifispeaker.fill"},
        {"HomePod mini", "hifispeaker.fill"},
        {"Sonos Roam", "hifispeaker.fill"},
        {"Headphones", "headphones"},
        {"WH-1000XM4", "headphones"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BluetoothAudio::symbolFor(c.name), c.symbol) << c.name;
    EXPECT_EQ(BluetoothAudio::samples()[0].symbol(), "airpodspro");
    EXPECT_EQ(BluetoothAudio::samples()[2].symbol(), "hifispeaker.fill");
}

// Ranks by AirPods, then connection, then name; a later rule counts just when the earlier ones
// tie.
TEST(BluetoothAudioRules, AirPodsFirstThenConnectedThenNamesByCodePoint)
{
    struct Case {
        Device first, second;
        const char* why;
    } cases[] = {
        {{"1", "My AirPods", false}, {"2", "Bose", true}, "AirPods before a connected device"},
        {{"1", "Zed", true}, {"2", "Alpha", false}, "connected before not connected"},
        {{"1", "Bose", false}, {"2", "bose", false}, "upper case before lower case"},
        {{"1", "Alpha", false}, {"2", "Beta", false}, "by name"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(BluetoothAudio::before(c.first, c.second)) << c.why;
        // The reverse must be false as well, as sorting needs a strict order: two devices can't
        // each come before the other.
        EXPECT_FALSE(BluetoothAudio::before(c.second, c.first)) << c.why;
    }
}

TEST(BluetoothAudioRules, TheListHoldsPairedAudioDevicesOnceWithTheOutputMarked)
{
    // Connected and paired, so its class is the one reason left to exclude it.
    BluetoothDeviceRecord phone = headset("11:22:33:44:55:66", "Phone", true);
    phone.deviceClass = 5898764; // a phone's class
    BluetoothDeviceRecord unpaired = headset("AA:BB:CC:DD:EE:09", "Unpaired");
    unpaired.paired = false;
    BluetoothDeviceRecord nameless = headset("AA:BB:CC:DD:EE:03", "");
    nameless.name.reset();
    // BlueZ's alias for a nameless device is its address with dashes. That is no name to show, so
    // the list is expected to say "Headphones".
    nameless.alias = "AA-BB-CC-DD-EE-03";
    BluetoothDeviceRecord renamed = headset("AA:BB:CC:DD:EE:04", "Name");
    // The alias, which a user can set, must win over the device's own name.
    renamed.alias = "Ada's headset";
    BluetoothAudio::Reading reading{
        .records = {headset("AA:BB:CC:DD:EE:01", "Test Headset", true), phone, unpaired, nameless, renamed,
                    headset("AA:BB:CC:DD:EE:02", "Other", true),
                    // The same headset as known to a second adapter.
                    headset("aa:bb:cc:dd:ee:01", "Test Headset (hci1)", false)},
        .outputId = bluezSink("AA:BB:CC:DD:EE:01", "Test Headset").uniqueId(),
    };
    // Connected devices come first, "Other" before "Test Headset", then the rest by name.
    // Addresses are in lower case, which lets the two records of one headset match; the connected
    // one, first in the reading, is what remains.
    std::vector<Device> expected = {
        {"aa:bb:cc:dd:ee:02", "Other", true, false},
        {"aa:bb:cc:dd:ee:01", "Test Headset", true, true},
        {"aa:bb:cc:dd:ee:04", "Ada's headset", false, false},
        {"aa:bb:cc:dd:ee:03", "Headphones", false, false},
    };
    EXPECT_EQ(BluetoothAudio::devicesFrom(reading), expected);

    // Not connected, never the output; without a default output, nothing is.
    reading.records = {headset("AA:BB:CC:DD:EE:01", "Test Headset", false)};
    EXPECT_FALSE(BluetoothAudio::devicesFrom(reading).at(0).isOutput);
    reading.records[0].connected = true;
    // With the headset connected again, the empty id is what keeps it from being marked.
    reading.outputId.clear();
    EXPECT_FALSE(BluetoothAudio::devicesFrom(reading).at(0).isOutput);
}

// The outputs carry the address in the sink's name, in a property or not at all, in which case the
// description has to match.
TEST(BluetoothAudioRules, AnOutputIsFoundByAddressThenByItsExactDescription)
{
    SoundOutput pipewire{.name = "bluez_output.AA_BB_CC_DD_EE_01.1", .description = "Something"};
    SoundOutput property{.name = "alsa_output.x", .description = "X", .bluetoothAddress = "AA:BB:CC:DD:EE:02"};
    SoundOutput described{.name = "plain", .description = "Kitchen speaker"};
    std::vector<SoundOutput> outputs = {pipewire, property, described};
    // The description differs from the name asked for, so the match must come from the address,
    // with underscores and upper case in the sink's name.
    EXPECT_EQ(BluetoothAudio::outputFor(outputs, "aa:bb:cc:dd:ee:01", "Test"), pipewire.name);
    EXPECT_EQ(BluetoothAudio::outputFor(outputs, "aa:bb:cc:dd:ee:02", "Test"), property.name);
    // No output carries this address, so the search falls back to the description.
    EXPECT_EQ(BluetoothAudio::outputFor(outputs, "aa:bb:cc:dd:ee:03", "Kitchen speaker"), described.name);
    EXPECT_EQ(BluetoothAudio::outputFor(outputs, "aa:bb:cc:dd:ee:03", "kitchen speaker"), std::nullopt)
        << "letter case counts in the description";
}

class BluetoothAudioModel : public BluetoothFixture {};

TEST_F(BluetoothAudioModel, AccessIsTheAdaptersState)
{
    struct Case {
        BluetoothRadio radio;
        BluetoothAudio::Access access;
    } cases[] = {
        {BluetoothRadio::On, BluetoothAudio::Access::allowed},
        {BluetoothRadio::Off, BluetoothAudio::Access::unknown},
        {BluetoothRadio::Missing, BluetoothAudio::Access::denied},
    };
    for (const Case& c : cases) {
        bus.adapters = c.radio;
        // A new model for each state, as access is read when the model is made.
        EXPECT_EQ(make().access(), c.access);
    }
    // start() reads it again.
    bus.adapters = BluetoothRadio::On;
    // The last model was made with the adapter missing and so was denied; without a fresh reading
    // it would stay that way.
    audio->start();
    settle();
    EXPECT_EQ(audio->access(), BluetoothAudio::Access::allowed);
}

TEST_F(BluetoothAudioModel, AllowingSwitchesTheAdaptersOnAndReadsAtOnceForAWatcher)
{
    bus.adapters = BluetoothRadio::Off;
    bus.records = {headset("AA:BB:CC:DD:EE:01", "Test Headset")};
    // A watcher is registered while the radio is off; it is the reason the later permission starts
    // the refresh by itself.
    make().start();
    settle();
    EXPECT_FALSE(audio->refreshing()) << "no reading before access";
    audio->requestAccess();
    audio->requestAccess(); // the first is still pending
    settle();
    EXPECT_EQ(audio->access(), BluetoothAudio::Access::allowed);
    EXPECT_TRUE(audio->refreshing());
    EXPECT_EQ(audio->devices().size(), 1u);
    auto calls = bus.recordedCalls();
    // Two requests, one call: the second found the first still pending.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "powerOn"), 1);
}

TEST_F(BluetoothAudioModel, ARefusedPowerOnIsDenied)
{
    bus.adapters = BluetoothRadio::Off;
    // Makes the fake bus answer the request to power on with this error.
    bus.powerError = "org.bluez.Error.Blocked";
    make().requestAccess();
    settle();
    EXPECT_EQ(audio->access(), BluetoothAudio::Access::denied);
    audio->requestAccess();
    settle();
    auto calls = bus.recordedCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "powerOn"), 1) << "denied asks nothing";
}

// Counts watchers: the refresh runs from the first `start()` to the matching last `stop()`.
TEST_F(BluetoothAudioModel, WatchersKeepTheFourSecondRefresh)
{
    make();
    audio->start();
    audio->start();
    settle();
    audio->stop();
    // Two starts and one stop leave one watcher, so the refresh goes on.
    EXPECT_TRUE(audio->refreshing());
    bus.records = {headset("AA:BB:CC:DD:EE:01", "Test Headset")};
    pass(4s);
    EXPECT_EQ(audio->devices().size(), 1u) << "the next tick read it";
    audio->stop();
    EXPECT_FALSE(audio->refreshing());
    // One stop more than there were starts must leave the count at 0; below that, a later
    // `start()` wouldn't bring it to 1.
    audio->stop();
    EXPECT_EQ(audio->watchers(), 0);
    // Readings so far. A minute would hold fifteen refreshes of 4 s, so a timer left running would
    // raise the number.
    int reads = int(std::count(bus.calls.begin(), bus.calls.end(), "devices"));
    pass(60s);
    EXPECT_EQ(std::count(bus.calls.begin(), bus.calls.end(), "devices"), reads) << "unwatched, nothing is read";
}

TEST_F(BluetoothAudioModel, AnUnchangedListPublishesNothing)
{
    bus.records = {headset("AA:BB:CC:DD:EE:01", "Test Headset", true)};
    make().start();
    settle();
    int published = audio->publications();
    // Five refreshes with the same result, and none may publish.
    pass(20s);
    EXPECT_EQ(audio->publications(), published);
    // One change, seen by one refresh, must publish exactly once.
    bus.records[0].connected = false;
    pass(4s);
    EXPECT_EQ(audio->publications(), published + 1);
    // A bus that doesn't answer in time leaves the list as it was.
    bus.answers = false;
    pass(4s);
    EXPECT_EQ(audio->devices().size(), 1u);
    EXPECT_EQ(audio->publications(), published + 1);
}

TEST_F(BluetoothAudioModel, AToolRunTouchesNoBluetooth)
{
    // The body runs in a child process, so the tool-run mark doesn't reach the other tests. The
    // outcome comes back as the exit code: a watcher is counted, yet no device is listed, no call
    // reaches the bus and the skipped switch is logged.
    EXPECT_EXIT(
        {
            markToolRun();
            bus.records = {headset("AA:BB:CC:DD:EE:01", "Test Headset")};
            BluetoothAudio& a = make();
            a.start();
            a.requestAccess();
            a.refresh();
            a.switchTo({"aa:bb:cc:dd:ee:01", "Test Headset"});
            a.disconnect({"aa:bb:cc:dd:ee:01", "Test Headset", true});
            pass(10s);
            bool ok = a.watchers() == 1 && a.devices().empty() && bus.recordedCalls().empty() &&
                      saw("switch skipped: busy false, allowed false");
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
