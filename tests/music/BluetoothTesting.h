/*
 * Runs the Bluetooth models against a fake bus, fake sound outputs and a loop whose time moves
 * only when a test says so. A test sets up the fakes, calls make(), acts on the model, then lets
 * queued work finish with settle() or moves time with pass(), and reads the result from the model,
 * the fakes or the kept log lines. The fakes and the log are shared with work off the main thread,
 * hence the locks. Teardown also fails a test whose bus or sound calls ran on the main thread.
 */
#pragma once
// The Bluetooth models on the fake bus and outputs, on virtual time, with the log's lines kept.
#include "music/BluetoothAudio.h"
#include "platform/BluetoothBus.h"
#include "platform/Log.h"
#include "platform/SoundOutputs.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovra::test {

using namespace std::chrono_literals;

inline BluetoothDeviceRecord headset(std::string address, std::string name, bool connected = false)
{
    return {.address = std::move(address), .name = name, .alias = name, .deviceClass = 2360324, .paired = true,
            .connected = connected};
}

// "AA:BB:CC:DD:EE:01" gives "bluez_sink.AA_BB_CC_DD_EE_01.a2dp_sink". The address field stays
// empty, so the address is found in the name alone.
inline SoundOutput bluezSink(const std::string& address, std::string description)
{
    std::string underscored = address;
    std::replace(underscored.begin(), underscored.end(), ':', '_');
    return {.name = "bluez_sink." + underscored + ".a2dp_sink", .description = std::move(description), .deviceString = {}, .bluetoothAddress = {}};
}

class BluetoothFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        Log::setLevel(LogLevel::Info);
        Log::setSink([this](LogLevel, std::string_view category, std::string_view message) {
            if (category != "bluetooth")
                return;
            std::lock_guard hold(logLock);
            logged.emplace_back(message);
        });
        speakers = {.name = "speakers", .description = "Speakers"};
        sound.sinks = {speakers};
        sound.current = "speakers";
    }
    void TearDown() override
    {
        // The model goes first, while the loop and log sink it may use are still set, and so that
        // calls made on its way out count in the checks below.
        audio.reset();
        Log::setSink({});
        Log::setLevel(LogLevel::Warning);
        MainLoop::setMain(nullptr);
        EXPECT_EQ(bus.mainThreadCalls, 0) << "a bus call ran on the main thread";
        EXPECT_EQ(sound.mainThreadCalls, 0) << "a sound server call ran on the main thread";
    }

    // The new model is built before the old one is destroyed. Whatever was built on the old *audio
    // must be gone before this call.
    BluetoothAudio& make()
    {
        audio = std::make_unique<BluetoothAudio>(bus, sound, loop);
        settle();
        return *audio;
    }
    void settle() { loop.runUntilSettled(); }
    // Moves virtual time on in small steps, letting the queue's work land at its time.
    template <class Rep, class Period>
    void pass(std::chrono::duration<Rep, Period> length)
    {
        // The end is fixed before settle() runs the work already due. The last step is cut to fit:
        // 15 ms passes as 10 and then 5.
        SystemTime end = loop.now() + std::chrono::duration_cast<Duration>(length);
        settle();
        while (loop.now() < end) {
            loop.advance(std::min<Duration>(10ms, end - loop.now()));
            settle();
        }
    }
    std::vector<std::string> lines()
    {
        std::lock_guard hold(logLock);
        return logged;
    }
    bool saw(const std::string& line)
    {
        // Compares whole lines, so part of a line doesn't match.
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    void forgetLines()
    {
        std::lock_guard hold(logLock);
        logged.clear();
    }

    VirtualLoop loop;
    FakeBluetoothBus bus;
    FakeSoundOutputs sound;
    SoundOutput speakers;
    std::unique_ptr<BluetoothAudio> audio;
    std::mutex logLock;
    std::vector<std::string> logged;
};

} // namespace ovra::test
