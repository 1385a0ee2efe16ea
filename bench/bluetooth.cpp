// The Bluetooth widget's costs. On the fake bus and outputs (20 paired headsets, 8 sinks): a
// refresh that finds nothing new (instructions, publications, views rebuilt, calls on the main
// thread), a status change with its frame, a slow bus that must not hold the main loop's timers
// up, and an unshown model, which asks nothing. Against the BlueZ stand-in and a private
// PulseAudio: a click on a connected headset until the default sink names it, and until its row
// reads "Playing here".
#include "../tests/overlay/PulseAudioPeer.h"
#include "../tests/platform/BusTesting.h"

#include "music/BluetoothAudio.h"
#include "music/BluetoothWidgetView.h"
#include "music/NearbyBluetooth.h"
#include "platform/BluetoothBus.h"
#include "platform/ChildProcess.h"
#include "platform/Log.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtMainLoop.h"
#include "platform/SoundOutputs.h"
#include "platform/VirtualLoop.h"
#include "support/PresetThemes.h"
#include "support/Tools.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "ViewDriving.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

using namespace ovra;
using namespace std::chrono_literals;
using bench::app;

namespace {

// The pair is i + 1 in two decimal digits: address(0) ends in ":01", address(19) in ":20". Below i
// = 99 this keeps the usual six-pair form.
std::string address(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "AA:BB:CC:DD:EE:%02d", i + 1);
    return text;
}

// 20 paired headsets, the first connected and playing, and 8 sinks.
struct FakeRig {
    // Declared ahead of the models built from them, so the loop, bus and outputs are constructed
    // first and destroyed last.
    VirtualLoop loop;
    FakeBluetoothBus bus;
    FakeSoundOutputs sound;
    std::unique_ptr<BluetoothAudio> audio;
    std::unique_ptr<NearbyBluetooth> nearby;
    std::unique_ptr<ViewHost> host;

    FakeRig()
    {
        MainLoop::setMain(&loop);
        for (int i = 0; i < 20; ++i)
            bus.records.push_back({.address = address(i), .name = "Headset " + std::to_string(i + 1),
                                   .alias = "Headset " + std::to_string(i + 1), .deviceClass = 2360324,
                                   .paired = true, .connected = i == 0});
        for (int i = 0; i < 8; ++i) {
            // Sink names carry the address with underscores, so address(0) gives
            // "bluez_sink.AA_BB_CC_DD_EE_01.a2dp_sink". With deviceString and bluetoothAddress
            // left empty, the name is the only field that ties a sink to its headset by address.
            std::string a = address(i);
            std::replace(a.begin(), a.end(), ':', '_');
            sound.sinks.push_back({.name = "bluez_sink." + a + ".a2dp_sink", .description = "Headset " + std::to_string(i + 1),
                                   .deviceString = {}, .bluetoothAddress = {}});
        }
        // The first sink belongs to the one connected headset, which makes that headset the one
        // playing.
        sound.current = sound.sinks[0].name;
        audio = std::make_unique<BluetoothAudio>(bus, sound, loop);
        nearby = std::make_unique<NearbyBluetooth>(bus, *audio, loop);
        bench::drain(loop);
        audio->refresh();
        bench::drain(loop);
    }
    // Kept out of the constructor so that UnshownMinute can use the same rig with no view watching
    // the models.
    void showWidget()
    {
        app();
        BluetoothWidgetView widget(ovra::testing::preset("midnight"), HAlign::Leading, true, std::nullopt, *audio, *nearby);
        host = std::make_unique<ViewHost>([widget] { return widget.body(); }, Size{280, 320});
        bench::settle(*host, loop);
    }
    // Tears down in reverse of the set-up: the host first, as its closure holds a widget made from
    // both models, then nearby, which was built on audio. The main loop pointer is cleared before
    // the loop member goes away.
    ~FakeRig()
    {
        host.reset();
        bench::drain(loop);
        nearby.reset();
        audio.reset();
        MainLoop::setMain(nullptr);
    }
};

// A refresh that finds the list as it was: no publication, no view rebuilt, nothing on the main thread.
void UnchangedRefresh(benchmark::State& state)
{
    FakeRig rig;
    rig.showWidget();
    // Starting values taken after the set-up has settled, so the publications and nodes of the
    // first showing are subtracted from the counters below.
    int published = rig.audio->publications();
    std::uint64_t built = rig.host->counters().nodesBuilt;
    int refreshes = 0;
    for (auto _ : bench::counted(state)) {
        rig.audio->refresh();
        bench::drain(rig.loop);
        // Updating the host in each pass gives a needless rebuild the chance to happen, and so to
        // show in nodes_rebuilt.
        rig.host->update();
        ++refreshes;
    }
    state.counters["publications"] = rig.audio->publications() - published;
    state.counters["nodes_rebuilt"] = double(rig.host->counters().nodesBuilt - built);
    // Not a difference: it counts from the rig's creation, so zero also means that the set-up made
    // no such call.
    state.counters["main_thread_calls"] = rig.bus.mainThreadCalls + rig.sound.mainThreadCalls;
    state.counters["refreshes"] = refreshes;
}
BENCHMARK(UnchangedRefresh)->Unit(benchmark::kMicrosecond);

// One device's connection changes: the refresh that finds it, the publication and the frame.
void StatusChangeFrame(benchmark::State& state)
{
    FakeRig rig;
    rig.showWidget();
    bool connected = false;
    for (auto _ : bench::counted(state)) {
        {
            bench::Uncounted setUp;
            std::lock_guard hold(rig.bus.lock);
            // Flips on every pass, true on the first, so each refresh has a real change to find.
            // Locals are destroyed in reverse order, so the bus lock is released while setUp still
            // exists, and both are gone before the refresh starts.
            rig.bus.records[1].connected = connected = !connected;
        }
        rig.audio->refresh();
        bench::drain(rig.loop);
        rig.host->update();
    }
    state.counters["main_thread_calls"] = rig.bus.mainThreadCalls + rig.sound.mainThreadCalls;
}
BENCHMARK(StatusChangeFrame)->Unit(benchmark::kMicrosecond);

// Nobody watching: a minute asks the bus nothing.
void UnshownMinute(benchmark::State& state)
{
    FakeRig rig;
    // The rig's own set-up may already have called the bus; only calls beyond this number count.
    std::size_t before = rig.bus.recordedCalls().size();
    for (auto _ : state) {
        rig.loop.advance(60s);
        bench::drain(rig.loop);
    }
    state.counters["bus_calls"] = double(rig.bus.recordedCalls().size() - before);
}
// One pass, so bus_calls stands for exactly one minute.
BENCHMARK(UnshownMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

// The bus takes a second to list the devices: how late a 10 ms main-loop timer gets meanwhile.
void SlowBusTimerLateness(benchmark::State& state)
{
    app();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    FakeBluetoothBus bus;
    FakeSoundOutputs sound;
    bus.records.push_back({.address = address(0), .name = "Headset 1", .alias = "Headset 1", .deviceClass = 2360324,
                           .paired = true, .connected = true});
    // The same timer over the same span without Bluetooth: what the machine itself adds.
    auto lateness = [&](const std::function<void()>& during) {
        // Lateness is the gap between two ticks less the 10 ms period: a 25 ms gap counts as 15 ms
        // late. Starting from 0 drops early ticks, whose value is negative.
        double worst = 0;
        // Stamped before during() runs, so a call that blocks is charged to the first tick: if
        // start() held the thread for 1000 ms, that tick would read about 990 ms late.
        auto last = std::chrono::steady_clock::now();
        Timer tick = loop.every(10ms, [&] {
            auto now = std::chrono::steady_clock::now();
            worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count() - 10);
            last = now;
        });
        during();
        // Longer than the 1000 ms device delay, so the slow answer comes due while the timer is
        // still being watched.
        loop.runFor(1300ms);
        return worst;
    };
    double baseline = 0, worst = 0;
    {
        BluetoothAudio audio(bus, sound, loop);
        loop.runFor(100ms);
        // Slowed only now, after the loop has had 100 ms to run whatever the construction queued.
        bus.devicesDelay = 1000ms;
        for (auto _ : state) {
            // Baseline and loaded spans alternate, with the model stopped again after each loaded
            // one, so both see similar machine conditions. Each figure is the worst over all
            // passes.
            baseline = std::max(baseline, lateness([] {}));
            worst = std::max(worst, lateness([&] { audio.start(); }));
            audio.stop();
        }
        bus.devicesDelay = 0ms;
        // Runs past the 1000 ms delay, so a listing still under way can finish before audio is
        // destroyed at the end of this block.
        loop.runFor(1200ms);
    }
    MainLoop::setMain(nullptr);
    state.counters["worst_late_ms"] = worst;
    state.counters["baseline_worst_late_ms"] = baseline;
}
BENCHMARK(SlowBusTimerLateness)->Iterations(3)->Unit(benchmark::kMillisecond);

// The BlueZ stand-in with one connected headset whose sink is loaded, and PulseAudio.
struct PeerRig {
    ovra::test::PrivateBus bus;
    std::unique_ptr<ChildProcess> mock;
    std::unique_ptr<QDBusConnection> client;
    QtMainLoop loop;
    std::unique_ptr<BluetoothBus> blueZ;
    std::unique_ptr<SoundOutputs> outputs;
    std::unique_ptr<BluetoothAudio> audio;
    bool ok = false;

    // The address given to AddDevice below, with underscores for colons. The two must change
    // together, or the sink no longer belongs to the headset.
    static constexpr const char* sink = "bluez_sink.AA_BB_CC_DD_EE_01.a2dp_sink";

    // Blocks for up to 10 s and is true only for a proper reply; a D-Bus error or a timeout gives
    // false. Needs client to be connected.
    bool call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage m = QDBusMessage::createMethodCall("org.bluez", path, interface, method);
        m.setArguments(arguments);
        return client->call(m, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }
    static void pactl(const std::vector<std::string>& arguments)
    {
        ovra::testing::runTool("/usr/bin/pactl", arguments, nullptr, std::chrono::seconds(10));
    }

    PeerRig()
    {
        app();
        ensureQtCoreInstance();
        if (!ovra::testing::PulseAudioPeer::shared().ok())
            return;
        pactl({"load-module", "module-null-sink", "sink_name=speakers"});
        // The quotes are for PulseAudio's module argument parser: the single quotes hold both
        // properties together as one value, the double quotes keep the space in "Test Headset".
        pactl({"load-module", "module-null-sink",
               std::string("sink_name=") + sink +
                   " sink_properties='device.description=\"Test Headset\" device.string=AA:BB:CC:DD:EE:01'"});
        ChildProcess::Options o;
        o.executable = "/usr/bin/python3";
        o.arguments = {"-m", "dbusmock", "--system", "--template", "bluez5"};
        o.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}};
        o.pipeOutput = true;
        o.errorToOutput = true;
        o.timeLimit = 300s;
        mock = std::make_unique<ChildProcess>(o);
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "bluetooth-bench"));
        auto end = std::chrono::steady_clock::now() + 20s;
        // The calls below need the name's owner to be there. If it has not appeared after 20 s the
        // code goes on, those calls fail and ok ends up false.
        while (!client->interface()->isServiceRegistered("org.bluez").value() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        QString path = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";
        // Order matters and && stops at the first failure: the device needs its adapter, and the
        // properties need the device's path. Class is wrapped as uint because BlueZ declares it as
        // an unsigned 32-bit value, while a plain int would travel as a signed one.
        ok = call("/", "org.bluez.Mock", "AddAdapter", {QString("hci0"), QString("bench")}) &&
             call("/", "org.bluez.Mock", "AddDevice", {QString("hci0"), QString("AA:BB:CC:DD:EE:01"), QString("Test Headset")}) &&
             call(path, "org.freedesktop.DBus.Mock", "UpdateProperties",
                  {QString("org.bluez.Device1"),
                   QVariantMap{{"Class", QVariant::fromValue(uint(2360324))}, {"Paired", true}, {"Connected", true}}});
        MainLoop::setMain(&loop);
        blueZ = makeBlueZBus(bus.address());
        outputs = makePulseSoundOutputs();
        audio = std::make_unique<BluetoothAudio>(*blueZ, *outputs, loop);
        audio->start();
        waitUntil([&] { return audio->devices().size() == 1; }, 10s);
        // Tests the list again because the wait's result is dropped, and keeps an earlier failure
        // of the mock calls.
        ok = ok && audio->devices().size() == 1;
    }
    ~PeerRig()
    {
        audio.reset();
        blueZ.reset();
        MainLoop::setMain(nullptr);
        if (mock) {
            mock->kill(15);
            mock->wait();
        }
        client.reset();
        QDBusConnection::disconnectFromBus("bluetooth-bench");
    }
    // Pumps Qt events between tests, so results delivered through the main loop can arrive. The
    // condition is tested before the clock, so one that already holds returns at once, and one met
    // by the last pump still counts.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    }
};

// A click on the connected headset while the speakers play: until the default sink names it
// (the server said yes), and until its row reads "Playing here" in a frame.
void SwitchToAConnectedHeadset(benchmark::State& state)
{
    PeerRig rig;
    if (!rig.ok) {
        state.SkipWithError("the BlueZ stand-in or PulseAudio did not start");
        return;
    }
    NearbyBluetooth nearby(*rig.blueZ, *rig.audio, rig.loop);
    BluetoothWidgetView widget(ovra::testing::preset("midnight"), HAlign::Leading, true, std::nullopt, *rig.audio, nearby);
    ViewHost host([widget] { return widget.body(); }, Size{280, 320});
    host.update();
    // Atomic because the log sink may be called from another thread than the one polling it.
    std::atomic<bool> switched{false};
    Log::setLevel(LogLevel::Info);
    Log::setSink([&](LogLevel, std::string_view category, std::string_view message) {
        // The switch is recognised by its log line, which contains the name given to AddDevice; a
        // change to either text would make every wait run to its limit.
        if (category == "bluetooth" && message.find("sound to Test Headset: done") != std::string_view::npos)
            switched = true;
    });
    std::vector<double> toDefault, toFrame;
    for (auto _ : state) {
        PeerRig::pactl({"set-default-sink", "speakers"});
        rig.audio->refresh();
        // Waits until the model has seen the speakers take over. Otherwise the headset could still
        // be marked as output from the previous pass and the second wait below would end at once.
        rig.waitUntil([&] { return !rig.audio->devices().empty() && !rig.audio->devices()[0].isOutput; }, 5s);
        host.update();
        switched = false;
        auto start = std::chrono::steady_clock::now();
        widget.click(rig.audio->devices()[0]);
        rig.waitUntil([&] { return switched.load(); }, 5s);
        // Both times run from the same click, so 40 ms here and 55 ms for the frame means 15 ms
        // between them. A wait that times out is recorded at about 5000 ms, not left out.
        toDefault.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        rig.waitUntil([&] { return rig.audio->devices()[0].isOutput; }, 5s);
        host.update();
        toFrame.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The sink refers to the local flag, so it must be removed before this function returns.
    Log::setSink({});
    Log::setLevel(LogLevel::Warning);
    // Sorts its own copy, leaving the samples in order. For an even count it takes the upper
    // middle: v[10], the eleventh smallest, of 20.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    state.counters["default_sink_median_ms"] = median(toDefault);
    state.counters["default_sink_worst_ms"] = toDefault.empty() ? 0 : *std::max_element(toDefault.begin(), toDefault.end());
    state.counters["playing_here_frame_median_ms"] = median(toFrame);
    state.counters["playing_here_frame_worst_ms"] = toFrame.empty() ? 0 : *std::max_element(toFrame.begin(), toFrame.end());
}
BENCHMARK(SwitchToAConnectedHeadset)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
