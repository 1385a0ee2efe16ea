// Searching nearby and pairing, on the fake bus and virtual time.
#include "BluetoothTesting.h"

#include "music/NearbyBluetooth.h"

using namespace ovra;
using namespace ovra::test;

namespace {

using Pairing = NearbyBluetooth::Pairing;

// Name and alias are separate here, unlike in headset(), so a device can be seen before its name
// is known: no name, and an alias made from its address.
BluetoothDeviceRecord nearbyHeadset(std::string address, std::optional<std::string> name, std::string alias)
{
    return {.address = std::move(address), .name = std::move(name), .alias = std::move(alias),
            .deviceClass = 2360324, .paired = false};
}

class Nearby : public BluetoothFixture {
protected:
    void SetUp() override
    {
        BluetoothFixture::SetUp();
        // Both devices are unpaired. Their records stay on the bus, so a test can announce them
        // with see() and later mark one as paired.
        bus.records = {nearbyHeadset("AA:BB:CC:DD:EE:05", "New Buds", "New Buds"),
                       nearbyHeadset("AA:BB:CC:DD:EE:06", "Speaker", "Speaker")};
        make();
        nearby = std::make_unique<NearbyBluetooth>(bus, *audio, loop);
    }
    void TearDown() override
    {
        // Goes before the base class destroys the audio model it was built on.
        nearby.reset();
        BluetoothFixture::TearDown();
    }
    // Counts calls equal to the whole text. A call about a device carries its lower-case id, as in
    // "pair aa:bb:cc:dd:ee:06".
    long count(const std::string& call)
    {
        auto calls = bus.recordedCalls();
        return std::count(calls.begin(), calls.end(), call);
    }
    NearbyBluetooth::Found found(int i) { return nearby->found().at(std::size_t(i)); }
    // The first settle() lets the search get under way before anything is seen. Afterwards
    // found(0) is New Buds and found(1) is Speaker, in the order they were announced.
    void seeBoth()
    {
        settle();
        bus.see(bus.records[0]);
        bus.see(bus.records[1]);
        settle();
    }
    std::unique_ptr<NearbyBluetooth> nearby;
};

TEST_F(Nearby, SearchesRunBackToBackWhileShownAndStopWithIt)
{
    nearby->startSearching();
    settle();
    EXPECT_TRUE(nearby->searching());
    EXPECT_TRUE(bus.hasAgent()) << "pairings ask our agent";
    // Within 25 s two searches have run out and a third is under way, hence three starts and two
    // stops.
    pass(25s);
    EXPECT_EQ(count("startDiscovery"), 3);
    EXPECT_EQ(count("stopDiscovery"), 2);
    EXPECT_TRUE(saw("search started: 0"));
    nearby->stopSearching();
    settle();
    EXPECT_FALSE(nearby->searching());
    EXPECT_FALSE(bus.hasAgent());
    pass(30s);
    EXPECT_EQ(count("startDiscovery"), 3);
}

TEST_F(Nearby, AFailedStartIsLoggedAndNotRetried)
{
    bus.discoveryError = "org.bluez.Error.NotReady";
    nearby->startSearching();
    // Long enough for several searches in a row, so a single start shows that there was no second
    // try.
    pass(30s);
    EXPECT_FALSE(nearby->searching());
    EXPECT_TRUE(saw("search started: org.bluez.Error.NotReady"));
    EXPECT_EQ(count("startDiscovery"), 1);
}

TEST_F(Nearby, FoundDevicesShowOnceInOrderWithTheLatestName)
{
    nearby->startSearching();
    settle();
    // This device is seen first without a name and again after New Buds with one. It keeps its
    // first place and takes the later name.
    bus.see(nearbyHeadset("AA:BB:CC:DD:EE:07", std::nullopt, "AA-BB-CC-DD-EE-07"));
    bus.see(bus.records[0]);
    bus.see(nearbyHeadset("AA:BB:CC:DD:EE:07", "Kitchen speaker", "Kitchen speaker"));
    BluetoothDeviceRecord paired = headset("AA:BB:CC:DD:EE:01", "Already Paired");
    bus.see(paired);
    BluetoothDeviceRecord phone = nearbyHeadset("AA:BB:CC:DD:EE:08", "Phone", "Phone");
    // Apart from its class the phone is built like the headsets above, so the class is what keeps
    // it out of the list. The device before it is left out for being paired already.
    phone.deviceClass = 5898764;
    bus.see(phone);
    settle();
    std::vector<NearbyBluetooth::Found> expected = {{"aa:bb:cc:dd:ee:07", "Kitchen speaker"}, {"aa:bb:cc:dd:ee:05", "New Buds"}};
    EXPECT_EQ(nearby->found(), expected);
    nearby->stopSearching();
    EXPECT_EQ(nearby->found(), expected) << "kept until the list opens again";
    nearby->startSearching();
    // Checked without a settle(), so the list is emptied within startSearching() itself.
    EXPECT_TRUE(nearby->found().empty());
}

TEST_F(Nearby, ANewPairGetsTheSoundAndTheSearchGoesOn)
{
    nearby->startSearching();
    seeBoth();
    bus.pairAnswer = FakeBluetoothBus::Answer::Later;
    nearby->pair(found(0));
    settle();
    EXPECT_EQ(nearby->pairing(), (Pairing{Pairing::State::pairing, "aa:bb:cc:dd:ee:05"}));
    EXPECT_TRUE(saw("pairing New Buds: 0"));
    // A headset without keys asks only to be let in; someone else isn't.
    EXPECT_TRUE(bus.ask(BluetoothAgentRequest::Authorization, "AA:BB:CC:DD:EE:05"));
    EXPECT_FALSE(bus.ask(BluetoothAgentRequest::Authorization, "AA:BB:CC:DD:EE:06"));
    // Without a pairing, another search would have started in this time, as the test of
    // back-to-back searches shows.
    pass(15s);
    EXPECT_EQ(count("startDiscovery"), 1) << "no search while pairing";
    {
        // The record and the output are in place before the answer, because the model goes on from
        // it by itself: it connects the device and moves the sound there.
        std::lock_guard hold(bus.lock);
        bus.records[0].paired = true;
    }
    sound.sinks.push_back(bluezSink("AA:BB:CC:DD:EE:05", "New Buds"));
    bus.answerPair("");
    pass(1s);
    EXPECT_TRUE(saw("paired New Buds"));
    EXPECT_EQ(nearby->pairing(), std::nullopt);
    // New Buds has left the list now that it is paired; Speaker remains.
    EXPECT_EQ(nearby->found().size(), 1u);
    EXPECT_TRUE(saw("connected New Buds"));
    EXPECT_EQ(sound.current, bluezSink("AA:BB:CC:DD:EE:05", "New Buds").name);
    EXPECT_EQ(count("startDiscovery"), 2) << "the search resumed";
}

TEST_F(Nearby, CodesAndComparisonsAreLeftToTheSettings)
{
    for (BluetoothAgentRequest request : {BluetoothAgentRequest::PinCode, BluetoothAgentRequest::Passkey,
                                          BluetoothAgentRequest::DisplayPasskey, BluetoothAgentRequest::Confirmation}) {
        // Starting the search anew empties the list, so each request gets a fresh round and
        // found(0) is New Buds again.
        nearby->stopSearching();
        nearby->startSearching();
        seeBoth();
        bus.pairAnswer = FakeBluetoothBus::Answer::Later;
        nearby->pair(found(0));
        settle();
        EXPECT_FALSE(bus.ask(request, "AA:BB:CC:DD:EE:05")) << "refused";
        settle();
        EXPECT_EQ(nearby->pairing(), (Pairing{Pairing::State::needsSettings, "aa:bb:cc:dd:ee:05"}));
        // The cancelled pairing then ends with an error, which leaves the hint.
        bus.answerPair("org.bluez.Error.AuthenticationCanceled");
        settle();
        EXPECT_EQ(nearby->pairing(), (Pairing{Pairing::State::needsSettings, "aa:bb:cc:dd:ee:05"}));
    }
    // One cancelled pairing for each of the four requests, counted over the whole loop.
    EXPECT_EQ(count("cancelPairing aa:bb:cc:dd:ee:05"), 4);
    EXPECT_FALSE(saw("pairing failed: org.bluez.Error.AuthenticationCanceled"));
}

TEST_F(Nearby, OnlyAPairingUnderWayBlocksAnother)
{
    nearby->startSearching();
    seeBoth();
    bus.pairAnswer = FakeBluetoothBus::Answer::Later;
    nearby->pair(found(0));
    // Called before the first pairing has had a chance to run, so the block must take hold within
    // pair() itself.
    nearby->pair(found(1));
    settle();
    EXPECT_EQ(count("pair aa:bb:cc:dd:ee:06"), 0);
    bus.answerPair("org.bluez.Error.AuthenticationFailed");
    settle();
    EXPECT_EQ(nearby->pairing(), (Pairing{Pairing::State::failed, "aa:bb:cc:dd:ee:05"}));
    EXPECT_TRUE(saw("pairing failed: org.bluez.Error.AuthenticationFailed"));
    // After one failed, another may be paired at once, and the failed one again.
    nearby->pair(found(1));
    settle();
    EXPECT_EQ(nearby->pairing(), (Pairing{Pairing::State::pairing, "aa:bb:cc:dd:ee:06"}));
    bus.answerPair("org.bluez.Error.AuthenticationFailed");
    settle();
    nearby->pair(found(1));
    settle();
    // One call after the first device failed and one after this device failed itself; the blocked
    // one never reached the bus.
    EXPECT_EQ(count("pair aa:bb:cc:dd:ee:06"), 2);
}

TEST_F(Nearby, NothingStartsWithoutAccess)
{
    bus.adapters = BluetoothRadio::Missing;
    // SetUp() built both models while the radio was there, so they are built again to meet the
    // missing one. The nearby model goes first, as make() destroys the audio model under it.
    nearby.reset();
    make();
    nearby = std::make_unique<NearbyBluetooth>(bus, *audio, loop);
    nearby->startSearching();
    pass(11s);
    EXPECT_EQ(count("startDiscovery"), 0);
    EXPECT_FALSE(nearby->searching());
}

} // namespace
