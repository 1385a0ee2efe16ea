// Connecting a device and moving the sound to it, on virtual time, with the log's exact lines.
#include "BluetoothTesting.h"

using namespace ovra;
using namespace ovra::test;

namespace {

// The bus record and the sink name use the upper-case spelling, while switching() and problem()
// give the id in lower case, so the tests need both.
const std::string address = "AA:BB:CC:DD:EE:01";
const std::string id = "aa:bb:cc:dd:ee:01";

class BluetoothSwitch : public BluetoothFixture {
protected:
    // Puts one headset on the bus, starts a new model over it and drops the lines logged so far,
    // so that a test can compare lines() as a whole. Each call replaces the model, so a reference
    // kept from an earlier call is dead.
    BluetoothAudio& ready(bool connected)
    {
        bus.records = {headset(address, "Test Headset", connected)};
        make().start();
        settle();
        forgetLines();
        return *audio;
    }
    BluetoothAudio::Device device() const { return audio->devices().at(0); }
    // Read under the lock because the model's sound calls run off the main thread, which
    // TearDown() checks.
    int lookups()
    {
        std::lock_guard hold(sound.lock);
        return sound.lookups;
    }
    // Lists the headset's output but leaves sound.current alone, so a test can tell an output that
    // exists from one that carries the sound.
    void headsetSinkAppears()
    {
        std::lock_guard hold(sound.lock);
        sound.sinks.push_back(bluezSink(address, "Test Headset"));
    }
};

TEST_F(BluetoothSwitch, ADisconnectedDeviceConnectsAndTakesTheSoundAtTheEighthAttempt)
{
    ready(false);
    bus.connectAnswer = FakeBluetoothBus::Answer::Later;
    audio->switchTo(device());
    settle();
    EXPECT_EQ(audio->switching(), id);
    // Holding the answer back for a second shows that the attempts count from the connection, not
    // from the click.
    pass(1s);
    bus.answerConnect("");
    settle();
    // Its output is listed 2 s after the connection: attempts at 0, 0.3, … 2.1 s find it at 2.1 s.
    Timer appears = loop.after(2s, [this] { headsetSinkAppears(); });
    // The eighth attempt comes 7 × 0.3 s = 2.1 s after the first. The output has been listed since
    // 2 s, but at 2.09 s it hasn't been looked for again, so the switch is still open; 0.02 s more
    // crosses the attempt.
    pass(2.09s);
    EXPECT_EQ(audio->switching(), id);
    pass(0.02s);
    EXPECT_EQ(sound.current, bluezSink(address, "Test Headset").name);
    EXPECT_EQ(audio->switching(), std::nullopt);
    EXPECT_EQ(audio->problem(), std::nullopt);
    EXPECT_TRUE(device().isOutput) << "the refresh after the switch marks it";
    std::vector<std::string> expected = {"switch to Test Headset: asked", "connecting Test Headset",
                                         "connected Test Headset", "sound to Test Headset: done"};
    // Comparing the whole list checks the order and that nothing else was logged, which works
    // because ready() emptied the log.
    EXPECT_EQ(lines(), expected);
}

TEST_F(BluetoothSwitch, AConnectedDeviceGoesStraightToTheOutputWait)
{
    ready(true);
    headsetSinkAppears();
    audio->switchTo(device());
    settle();
    EXPECT_EQ(audio->switching(), std::nullopt);
    EXPECT_EQ(sound.current, bluezSink(address, "Test Headset").name);
    auto calls = bus.recordedCalls();
    // rfind with position 0 is a test for the start of the string, so a "disconnect " call
    // wouldn't count here.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("connect ", 0) == 0; }), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"switch to Test Headset: asked", "sound to Test Headset: done"}));
}

TEST_F(BluetoothSwitch, NoOutputGivesUpAtTheThirtyFourthAttempt)
{
    ready(true);
    audio->switchTo(device());
    // Runs the first attempt at time 0. The last one is then due at 9.9 s, between the two checks
    // at 9.89 s and 9.91 s.
    settle();
    // The 34th attempt comes 33 × 0.3 s after the first.
    pass(9.89s);
    EXPECT_EQ(audio->switching(), id) << "still waiting before the 34th attempt";
    pass(0.02s);
    EXPECT_EQ(audio->switching(), std::nullopt);
    EXPECT_EQ(audio->problem(), (BluetoothAudio::Problem{id, "Connected, but the sound didn't switch"}));
    EXPECT_TRUE(saw("no sound device appeared for Test Headset"));
    // With the regular refresh stopped, a count that still grows over the next 5 s would have to
    // come from the wait itself.
    audio->stop();
    int before = lookups();
    pass(5s);
    EXPECT_EQ(lookups(), before) << "the wait has ended";
}

TEST_F(BluetoothSwitch, AConnectionWithoutAnswerEndsAfterTwentySecondsAndALateAnswerIsIgnored)
{
    ready(false);
    bus.connectAnswer = FakeBluetoothBus::Answer::Later;
    audio->switchTo(device());
    pass(19.9s);
    EXPECT_EQ(audio->switching(), id);
    pass(0.2s);
    EXPECT_EQ(audio->switching(), std::nullopt);
    EXPECT_EQ(audio->problem(), (BluetoothAudio::Problem{id, "Couldn't connect. Is it on and nearby?"}));
    EXPECT_TRUE(saw("connect Test Headset failed: org.freedesktop.DBus.Error.Timeout"));
    // The output is listed before the late answer, so if that answer were taken, the first attempt
    // would find the output and move the sound. That makes the unchanged "speakers" below a real
    // check.
    headsetSinkAppears();
    bus.answerConnect("");
    pass(2s);
    EXPECT_EQ(sound.current, "speakers") << "a late answer moves nothing";
    EXPECT_FALSE(saw("connected Test Headset"));
}

TEST_F(BluetoothSwitch, FailuresEndTheSwitchWithTheRowsMessage)
{
    // The first two cases end at the connection: one is answered with an error, the other is
    // refused when asked. The third connects and finds its output, but the sound server refuses
    // it, hence the other message.
    struct Case {
        FakeBluetoothBus::Answer answer;
        bool refusesDefault;
        std::string line;
        std::string message;
    } cases[] = {
        {FakeBluetoothBus::Answer::Fail, false, "connect Test Headset failed: org.bluez.Error.Failed",
         "Couldn't connect. Is it on and nearby?"},
        {FakeBluetoothBus::Answer::Refuse, false, "openConnection refused: org.bluez.Error.NotReady",
         "Couldn't connect. Is it on and nearby?"},
        {FakeBluetoothBus::Answer::Success, true, "sound to Test Headset: refused", "Connected, but the sound didn't switch"},
    };
    // ready() builds a new model each round, so neither a problem nor a log line from one case can
    // satisfy the next.
    for (const Case& c : cases) {
        ready(false);
        headsetSinkAppears();
        sound.refuses = c.refusesDefault;
        bus.connectAnswer = c.answer;
        audio->switchTo(device());
        pass(1s);
        EXPECT_TRUE(saw(c.line)) << c.line;
        EXPECT_EQ(audio->switching(), std::nullopt) << c.line;
        EXPECT_EQ(audio->problem(), (BluetoothAudio::Problem{id, c.message})) << c.line;
        // The fake outputs outlive the model. Without this reset the next round would add the
        // headset's output a second time.
        sound.sinks = {speakers};
        sound.current = "speakers";
    }
}

TEST_F(BluetoothSwitch, AnUnknownDeviceIsNotFoundAndASecondSwitchWhileBusyIsSkipped)
{
    ready(false);
    audio->switchTo({"aa:bb:cc:dd:ee:77", "Gone"});
    settle();
    EXPECT_TRUE(saw("no device for aa:bb:cc:dd:ee:77"));
    EXPECT_EQ(audio->problem(), (BluetoothAudio::Problem{"aa:bb:cc:dd:ee:77", "Couldn't find it"}));
    EXPECT_EQ(audio->switching(), std::nullopt);

    // An answer that never comes keeps this switch open, so the next call meets a busy model.
    bus.connectAnswer = FakeBluetoothBus::Answer::Never;
    audio->switchTo(device());
    settle();
    EXPECT_EQ(audio->problem(), std::nullopt) << "a switch that gets past the guards clears it";
    // The line is looked for without a settle() in between, so the skip has to be decided and
    // logged within the call itself.
    audio->switchTo({"aa:bb:cc:dd:ee:02", "Other"});
    EXPECT_TRUE(saw("switch skipped: busy true, allowed true"));
    EXPECT_EQ(audio->switching(), id);
}

TEST_F(BluetoothSwitch, ARefreshThatContradictsAProblemClearsIt)
{
    ready(false);
    bus.connectAnswer = FakeBluetoothBus::Answer::Fail;
    audio->switchTo(device());
    pass(1s);
    ASSERT_TRUE(audio->problem());
    // It connected later by itself: the old failure no longer holds.
    bus.records[0].connected = true;
    // Four seconds hold one regular refresh, which reads the changed record. Being connected
    // contradicts "Couldn't connect", so the problem goes.
    pass(4s);
    EXPECT_EQ(audio->problem(), std::nullopt);

    // connectAnswer is still Fail, but a connected device goes straight to the output wait. No
    // output is listed, so that wait gives up after 9.9 s, within the 10 s below.
    audio->switchTo(device());
    pass(10s);
    ASSERT_EQ(audio->problem(), (BluetoothAudio::Problem{id, "Connected, but the sound didn't switch"}));
    pass(4s);
    EXPECT_TRUE(audio->problem()) << "connected doesn't answer a sound that didn't switch";
    headsetSinkAppears();
    sound.current = bluezSink(address, "Test Headset").name;
    pass(4s);
    EXPECT_EQ(audio->problem(), std::nullopt) << "carrying the sound answers it";
}

TEST_F(BluetoothSwitch, DisconnectRefreshesHalfASecondLater)
{
    ready(true);
    audio->stop(); // no 4 s refresh in between
    audio->disconnect(device());
    // The device still reads as connected at 0.4 s because the model shows its last refresh; the
    // one at 0.5 s brings the change, seen at 0.6 s.
    pass(0.4s);
    EXPECT_TRUE(saw("disconnect Test Headset"));
    EXPECT_TRUE(device().connected);
    pass(0.2s);
    EXPECT_FALSE(device().connected);
    audio->disconnect({"aa:bb:cc:dd:ee:77", "Gone", true});
    settle();
    EXPECT_FALSE(saw("disconnect Gone")) << "an unknown device is ignored";
}

} // namespace
