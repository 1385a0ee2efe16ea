// The Bluetooth models against a BlueZ stand-in (python3-dbusmock's bluez5 template on a private
// bus used as the system bus) and a private PulseAudio: the stand-in's Connect and Disconnect load
// and unload the headset's sink as BlueZ's audio profile would.
#include "../overlay/PulseAudioPeer.h"
#include "../platform/BusTesting.h"

#include "music/BluetoothAudio.h"
#include "music/BluetoothWidgetView.h"
#include "kit/OvraPicker.h"
#include "music/NearbyBluetooth.h"
#include "platform/BluetoothBus.h"
#include "platform/ChildProcess.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtMainLoop.h"
#include "platform/SoundOutputs.h"
#include "platform/ToolRun.h"
#include "support/PresetThemes.h"
#include "support/Tools.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace ovra;
using namespace ovra::test;
using ovra::testing::PulseAudioPeer;
using ovra::testing::runTool;

namespace {

const QString bluez = "org.bluez";
// The interface python3-dbusmock puts on its objects for controlling them: changing properties,
// adding methods and reading the log of calls.
const QString mockInterface = "org.freedesktop.DBus.Mock";

// Runs Qt's event loop in slices of up to 10 ms until `done` holds, and returns false once `limit`
// has passed. The condition is tested before the clock, so one that already holds succeeds without
// processing events. A condition that can't hold turns this into a plain wait that keeps events
// flowing.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::string pactl(const std::vector<std::string>& arguments)
{
    std::string out;
    // The tool's own result is ignored, so callers judge by the text that comes back or by the
    // state they check afterwards.
    runTool("/usr/bin/pactl", arguments, &out, std::chrono::seconds(10));
    return out;
}

std::string defaultSink()
{
    std::string name = pactl({"get-default-sink"});
    // `pactl` ends its line with a newline, which would spoil comparisons with a sink's name. The
    // cast is needed because `isspace` is undefined for negative `char` values.
    while (!name.empty() && std::isspace((unsigned char)name.back()))
        name.pop_back();
    return name;
}

// The sink that plays the stream of `client`, by name; empty when none.
std::string sinkOfStream()
{
    // "index sink-index client driver format" per stream; sinks as "index name …".
    std::string inputs = pactl({"list", "short", "sink-inputs"});
    std::string sinks = pactl({"list", "short", "sinks"});
    std::istringstream in(inputs);
    std::string index, sink;
    // Reads the first stream listed, which is enough while a test plays one tone. From "7 3 12 …"
    // it takes sink index 3.
    if (!(in >> index >> sink))
        return {};
    std::istringstream s(sinks);
    std::string line;
    while (std::getline(s, line)) {
        std::istringstream l(line);
        std::string i, name;
        // Sinks are matched by index, compared as text: with index 3, the line "3 speakers …"
        // gives "speakers".
        if (l >> i >> name && i == sink)
            return name;
    }
    return {};
}

class BlueZPeer : public ::testing::Test {
protected:
    // Must match the name `addHeadset()` builds for the first device: the address with underscores
    // for colons.
    static constexpr const char* headsetSink = "bluez_sink.AA_BB_CC_DD_EE_01.a2dp_sink";

    void SetUp() override
    {
        // Qt's D-Bus classes and event processing need an application object, so it comes first.
        ensureQtCoreInstance();
        PulseAudioPeer& pulse = PulseAudioPeer::shared();
        ASSERT_TRUE(pulse.ok()) << "PulseAudio did not start";
        pactl({"load-module", "module-null-sink", "sink_name=speakers"});
        // The speakers are the default before any headset connects, which gives a tone a known
        // sink to start on and one to fall back to.
        pactl({"set-default-sink", "speakers"});
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        ChildProcess::Options o;
        o.executable = "/usr/bin/python3";
        o.arguments = {"-m", "dbusmock", "--system", "--template", "bluez5"};
        o.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}};
        o.pipeOutput = true;
        o.errorToOutput = true;
        o.timeLimit = 120s;
        mock = std::make_unique<ChildProcess>(o);
        // A named connection is registered with Qt for the whole process; `TearDown()` removes the
        // name so that the next test can open it on its own new bus.
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "bluez-peer-test"));
        ASSERT_TRUE(client->isConnected());
        // Python has to start and load its template before it owns the name; calls sent earlier
        // would find no service.
        ASSERT_TRUE(pumpUntil([&] { return client->interface()->isServiceRegistered(bluez).value(); }, 20s))
            << "the BlueZ stand-in never took its name";
        // The adapter has to exist before its devices, and its name `hci0` is part of the paths
        // `devicePath()` builds.
        ASSERT_TRUE(call("/", "org.bluez.Mock", "AddAdapter", {QString("hci0"), QString("ovra-test")}));
        addHeadset("AA:BB:CC:DD:EE:01", "Test Headset", 2360324);
        addHeadset("AA:BB:CC:DD:EE:02", "Another Headset", 2360324);
        // Paired like the two headsets but of another device class, so it must stay off the list.
        addHeadset("AA:BB:CC:DD:EE:03", "Phone", 5898764);
        MainLoop::setMain(&loop);
    }
    void TearDown() override
    {
        // Each object is dropped before those it was built on: `nearby` uses the audio model and
        // the bus, and the audio model uses the bus.
        nearby.reset();
        audio.reset();
        blueZ.reset();
        MainLoop::setMain(nullptr);
        // GoogleTest runs this even when `SetUp()` stopped at a failed assertion, so the process
        // may not exist.
        if (mock) {
            // Signal 15, SIGTERM, asks the process to end; the wait then collects it.
            mock->kill(15);
            mock->wait();
        }
        // The PulseAudio server outlives the test, so sinks left loaded would be seen by the next
        // one.
        for (const std::string& module : modules())
            pactl({"unload-module", module});
        client.reset();
        QDBusConnection::disconnectFromBus("bluez-peer-test");
    }

    // The modules of the headsets' sinks and the speakers, to unload after the test.
    static std::vector<std::string> modules()
    {
        std::vector<std::string> found;
        std::istringstream in(pactl({"list", "short", "modules"}));
        std::string line;
        // A line reads index, name, arguments, separated by tabs; "23", a tab and
        // "module-null-sink" gives "23". Null sinks with "ovra_null" in their line are not this
        // fixture's and stay loaded.
        while (std::getline(in, line))
            if (line.find("module-null-sink") != std::string::npos && line.find("ovra_null") == std::string::npos)
                found.push_back(line.substr(0, line.find('\t')));
        return found;
    }

    bool call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(bluez, path, interface, method);
        m.setArguments(arguments);
        QDBusMessage reply = client->call(m, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            ADD_FAILURE() << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    static QString devicePath(const std::string& address)
    {
        // "AA:BB:CC:DD:EE:01" becomes "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01", the path BlueZ's
        // naming gives the device.
        std::string d = address;
        std::replace(d.begin(), d.end(), ':', '_');
        return QString::fromStdString("/org/bluez/hci0/dev_" + d);
    }

    void addHeadset(const std::string& address, const std::string& name, unsigned deviceClass, bool paired = true)
    {
        ASSERT_TRUE(call("/", "org.bluez.Mock", "AddDevice",
                         {QString("hci0"), QString::fromStdString(address), QString::fromStdString(name)}));
        QString path = devicePath(address);
        // The class must travel as an unsigned 32-bit value, the D-Bus type of that property,
        // hence the explicit `uint`.
        QVariantMap properties{{"Class", QVariant::fromValue(uint(deviceClass))}, {"Paired", paired}};
        ASSERT_TRUE(call(path, mockInterface, "UpdateProperties", {QString("org.bluez.Device1"), properties}));
        // Has the form PulseAudio gives a headset's sink, with the address in it, which is how the
        // sink can be traced back to the device.
        std::string sink = "bluez_sink." + QString::fromStdString(address).replace(':', '_').toStdString() + ".a2dp_sink";
        // Connecting loads the headset's sink, disconnecting unloads it; the stored flag follows.
        std::string connect =
            "import subprocess, dbus\n"
            "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(True, variant_level=1)})\n"
            "self.module = subprocess.run(['pactl', 'load-module', 'module-null-sink', "
            "\"sink_name=" + sink + " sink_properties='device.description=\\\"" + name + "\\\" device.string=" + address +
            "'\"], capture_output=True, text=True).stdout.strip()\n";
        // `self.module` is the index that `pactl load-module` printed while connecting, so this
        // code relies on a Connect having run before it.
        std::string disconnect =
            "import subprocess, dbus\n"
            "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(False, variant_level=1)})\n"
            "subprocess.run(['pactl', 'unload-module', self.module])\n";
        // The two empty strings are the signatures for input and output: neither method takes or
        // returns anything.
        for (auto [method, code] : {std::pair{"Connect", connect}, std::pair{"Disconnect", disconnect}})
            ASSERT_TRUE(call(path, mockInterface, "AddMethod",
                             {QString("org.bluez.Device1"), QString(method), QString(""), QString(""), QString::fromStdString(code)}));
    }

    // A device nearby that isn't paired; its Pair waits for `flag` to exist, then pairs it or fails.
    void addNearby(const std::string& address, const std::string& name, bool pairs, const std::string& flag)
    {
        // The device also gets its Connect and Disconnect here, so once paired it can load a sink
        // like the others.
        addHeadset(address, name, 2360324, false);
        // Holding the reply back until the file exists gives the test a steady moment in which
        // pairing is under way, to question the agent and look at the state.
        std::string code = "import os, time, dbus\n"
                           "while not os.path.exists('" + flag + "'):\n"
                           "    time.sleep(0.05)\n";
        code += pairs ? "self.UpdateProperties('org.bluez.Device1', {'Paired': dbus.Boolean(True, variant_level=1)})\n"
                      : "raise dbus.exceptions.DBusException('Rejected', name='org.bluez.Error.AuthenticationRejected')\n";
        // Added after the device itself, because the method belongs to the object at that device's
        // path.
        ASSERT_TRUE(call(devicePath(address), mockInterface, "AddMethod",
                         {QString("org.bluez.Device1"), QString("Pair"), QString(""), QString(""), QString::fromStdString(code)}));
    }

    // Asks our agent as BlueZ would; the error's name, empty when it agreed. Our agent is found
    // among the bus's members by its path.
    std::string askAgent(const QString& member, const QVariantList& arguments)
    {
        for (const QString& name : client->interface()->registeredServiceNames().value()) {
            // Skips well-known names: their owners are also listed under a unique name starting
            // with a colon, so they would be asked twice.
            if (!name.startsWith(':'))
                continue;
            QDBusMessage m = QDBusMessage::createMethodCall(name, "/com/quillmore/ovra/bluetooth/agent", "org.bluez.Agent1", member);
            m.setArguments(arguments);
            // The limit keeps a member that doesn't answer from holding up the search for longer
            // than 5 s.
            QDBusMessage reply = client->call(m, QDBus::Block, 5000);
            if (reply.type() == QDBusMessage::ReplyMessage)
                return {};
            QString error = reply.errorName();
            // An error from BlueZ's own namespace is the agent's refusal. Other errors, such as an
            // unknown object, mean this member has no agent, and the search goes on.
            if (error.startsWith("org.bluez."))
                return error.toStdString();
        }
        // Differs from both agreement and a refusal, so a missing agent can't pass for either.
        return "no agent";
    }

    // Builds the model on the private bus and the test's PulseAudio. The bus and the outputs come
    // first because the model is handed both; nothing is watched until the test calls `start()`.
    BluetoothAudio& make()
    {
        blueZ = makeBlueZBus(bus.address());
        outputs = makePulseSoundOutputs();
        audio = std::make_unique<BluetoothAudio>(*blueZ, *outputs, loop);
        return *audio;
    }

    std::vector<std::string> mockCalls()
    {
        QDBusMessage m = QDBusMessage::createMethodCall(bluez, "/", mockInterface, "GetCalls");
        QDBusMessage reply = client->call(m, QDBus::Block, 10000);
        std::vector<std::string> calls;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return calls;
        // Has to be `const`: `QDBusArgument` picks its reading functions on a const object and its
        // writing ones otherwise.
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            list.beginStructure();
            qulonglong time;
            QString method;
            list >> time >> method;
            QDBusVariant ignored;
            // The arguments are read although unused, since the structure can't be closed until
            // its array has been passed.
            list.beginArray();
            while (!list.atEnd())
                list >> ignored;
            list.endArray();
            list.endStructure();
            calls.push_back(method.toStdString());
        }
        list.endArray();
        return calls;
    }

    // Members are destroyed from the bottom up, so the models go before the loop and the buses
    // they use, and the private bus goes last.
    PrivateBus bus;
    std::unique_ptr<ChildProcess> mock;
    std::unique_ptr<QDBusConnection> client;
    QtMainLoop loop;
    std::unique_ptr<BluetoothBus> blueZ;
    std::unique_ptr<SoundOutputs> outputs;
    std::unique_ptr<BluetoothAudio> audio;
    std::unique_ptr<NearbyBluetooth> nearby;
};

// A 16-bit stereo 44.1 kHz sine of `seconds`, as a WAV file.
std::string toneFile(double seconds)
{
    // The process id keeps test programs running at the same time from writing over each other's
    // file.
    std::string path = (std::filesystem::temp_directory_path() / ("ovra-tone-" + std::to_string(::getpid()) + ".wav")).string();
    std::ofstream out(path, std::ios::binary);
    // One frame is a left and a right sample of two bytes each, so 4 bytes: 20 s make 882000
    // frames and 3528000 bytes of sound.
    std::uint32_t frames = std::uint32_t(seconds * 44100);
    // Both writers put out the machine's own byte order, and WAV is little-endian, so the file is
    // right on little-endian machines.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    // Chunk length 16, plain PCM, two channels, the sample rate, bytes per second (176400), bytes
    // per frame and bits per sample.
    u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
    out.write("data", 4);
    u32(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // A 440 Hz tone with a peak of 12000, well inside the 16-bit limit of 32767, so nothing
        // clips.
        auto s = std::int16_t(12000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        u16(std::uint16_t(s)), u16(std::uint16_t(s));
    }
    return path;
}

// Follows one headset from the click through connecting, playing and disconnecting, checking the
// model, the widget's text and PulseAudio's own view at each stage.
TEST_F(BlueZPeer, AClickConnectsTheHeadsetAndTheToneMovesToIt)
{
    BluetoothAudio& a = make();
    a.start();
    ASSERT_TRUE(pumpUntil([&] { return a.devices().size() == 2; })) << "the paired headsets, without the phone";
    EXPECT_EQ(a.access(), BluetoothAudio::Access::allowed);
    // Neither is connected, so the order is by name; the checks below use index 1 for the test
    // headset.
    EXPECT_EQ(a.devices()[0].name, "Another Headset");
    EXPECT_EQ(a.devices()[1].name, "Test Headset");
    EXPECT_FALSE(a.devices()[1].connected);

    ChildProcess::Options o;
    o.executable = "/usr/bin/paplay";
    // Long enough that the stream is still playing when the sound moves; it is ended by a signal
    // further down.
    o.arguments = {toneFile(20)};
    ChildProcess tone(o);
    ASSERT_TRUE(pumpUntil([] { return sinkOfStream() == "speakers"; })) << "the tone plays on the speakers";

    nearby = std::make_unique<NearbyBluetooth>(*blueZ, a, loop);
    BluetoothWidgetView widget(ovra::testing::preset("midnight"), HAlign::Leading, true, std::nullopt, a, *nearby);
    // A copy, because connecting reorders the list and index 1 then means the other headset.
    BluetoothAudio::Device headset = a.devices()[1];
    EXPECT_EQ(widget.status(headset), "Click to connect");
    widget.click(headset);
    // Catches the switch while it is under way, before waiting for its end, so that the
    // "Connecting…" text can be checked.
    ASSERT_TRUE(pumpUntil([&] { return a.switching() == headset.id; }));
    EXPECT_EQ(widget.status(headset), "Connecting…");
    ASSERT_TRUE(pumpUntil([&] { return !a.switching(); }, 20s));
    // `switching()` clears when the attempt is over; the absent problem tells success from
    // failure.
    EXPECT_EQ(a.problem(), std::nullopt);
    EXPECT_EQ(defaultSink(), headsetSink);
    EXPECT_TRUE(pumpUntil([] { return sinkOfStream() == headsetSink; })) << "the playing tone followed";
    // Connected, it now comes first.
    ASSERT_TRUE(pumpUntil([&] { return a.devices().size() == 2 && a.devices()[0].isOutput; }));
    EXPECT_EQ(a.devices()[0].name, "Test Headset");
    EXPECT_EQ(widget.status(a.devices()[0]), "Playing here");

    // Pictured as the widget shows it.
    std::string dir = (std::filesystem::current_path() / "png").string();
    std::filesystem::create_directories(dir);
    {
        // As a board shows it: the theme's text colour over a dark backdrop.
        ViewHost host([widget] { return ZStack({ColorView(Color::rgb(0.08, 0.09, 0.14)),
                                                widget.body().padding(12).foreground(widget.theme.text)}); },
                      {280, 200});
        host.update();
        // The picture is for looking at; the test checks just that it was written.
        EXPECT_TRUE(host.writePng(dir + "/bluetooth-peer-playing.png", 2, 0));
    }

    auto menu = widget.menu(a.devices()[0]);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].row.title, "Disconnect Test Headset");
    menu[0].row.action();
    // Once disconnected, the headset sorts by name again and returns to index 1.
    EXPECT_TRUE(pumpUntil([&] { return a.devices()[1].name == "Test Headset" && !a.devices()[1].connected; }));
    EXPECT_NE(defaultSink(), headsetSink) << "its sink went with it";
    tone.kill(15);
    tone.wait();
}

TEST_F(BlueZPeer, AToolRunMakesNoBusCall)
{
    // Clears the log so that the setup's own calls can't be counted; what remains afterwards would
    // come from the child process.
    ASSERT_TRUE(call("/", mockInterface, "ClearCalls"));
    // The child asks nothing of the bus, so a forked copy of this process may run it.
    EXPECT_EXIT(
        {
            markToolRun();
            BluetoothAudio& a = make();
            a.start();
            a.refresh();
            a.requestAccess();
            a.switchTo({"aa:bb:cc:dd:ee:01", "Test Headset"});
            a.disconnect({"aa:bb:cc:dd:ee:01", "Test Headset", true});
            NearbyBluetooth n(*blueZ, a, loop);
            n.startSearching();
            std::this_thread::sleep_for(300ms);
            std::_Exit(a.devices().empty() && !n.searching() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> calls = mockCalls();
    // `front()` is evaluated just when the check fails, and then there is at least one call to
    // name.
    EXPECT_TRUE(calls.empty()) << calls.front();
}

TEST_F(BlueZPeer, ANearbyHeadsetPairsThroughOurAgentAndGetsTheSound)
{
    BluetoothAudio& a = make();
    a.start();
    ASSERT_TRUE(pumpUntil([&] { return a.access() == BluetoothAudio::Access::allowed; }));
    nearby = std::make_unique<NearbyBluetooth>(*blueZ, a, loop);
    // Searching starts before the devices exist, so they have to arrive as news from the bus.
    nearby->startSearching();
    ASSERT_TRUE(pumpUntil([&] { return nearby->searching(); }));

    std::string folder = std::filesystem::temp_directory_path() / ("ovra-pair-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    addNearby("AA:BB:CC:DD:EE:05", "New Buds", true, folder + "/buds");
    addNearby("AA:BB:CC:DD:EE:06", "Code Buds", false, folder + "/code");
    ASSERT_TRUE(pumpUntil([&] { return nearby->found().size() == 2; })) << "both show once they tell their class";
    // Fixes the order the later indices rely on: 0 is "New Buds", 1 is "Code Buds".
    EXPECT_EQ(nearby->found()[0], (NearbyBluetooth::Found{"aa:bb:cc:dd:ee:05", "New Buds"}));

    // One that asks for a code is left to the settings; its failed pairing leaves the hint.
    nearby->pair(nearby->found()[1]);
    // Waits until the pairing is registered, because the agent judges a request by the device
    // being paired.
    ASSERT_TRUE(pumpUntil([&] { return nearby->pairing() && nearby->pairing()->id == "aa:bb:cc:dd:ee:06"; }));
    QVariant codePath = QVariant::fromValue(QDBusObjectPath(devicePath("AA:BB:CC:DD:EE:06")));
    EXPECT_EQ(askAgent("RequestPinCode", {codePath}), "org.bluez.Error.Rejected");
    // Being shown a number to confirm is refused in the same way as being asked for a PIN.
    EXPECT_EQ(askAgent("RequestConfirmation", {codePath, QVariant::fromValue(uint(123456))}), "org.bluez.Error.Rejected");
    ASSERT_TRUE(pumpUntil([&] { return nearby->pairing()->state == NearbyBluetooth::Pairing::State::needsSettings; }));
    // Creating the file lets the held-back Pair go on, and for this device it ends in an error.
    std::ofstream(folder + "/code").put('\n');
    // The condition never holds, so this lets events run for half a second, time for the failure
    // to arrive and do its work.
    pumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(nearby->pairing(), (NearbyBluetooth::Pairing{NearbyBluetooth::Pairing::State::needsSettings, "aa:bb:cc:dd:ee:06"}));

    // Headphones without keys only ask to be let in; then the new pair gets the sound.
    nearby->pair(nearby->found()[0]);
    ASSERT_TRUE(pumpUntil([&] { return nearby->pairing() && nearby->pairing()->id == "aa:bb:cc:dd:ee:05"; }));
    // An empty name means the agent agreed.
    EXPECT_EQ(askAgent("RequestAuthorization", {QVariant::fromValue(QDBusObjectPath(devicePath("AA:BB:CC:DD:EE:05")))}), "");
    EXPECT_EQ(askAgent("RequestAuthorization", {codePath}), "org.bluez.Error.Rejected") << "only the device being paired";
    std::ofstream(folder + "/buds").put('\n');
    // A paired device is no longer one to be found, which leaves just "Code Buds".
    ASSERT_TRUE(pumpUntil([&] { return !nearby->pairing() && nearby->found().size() == 1; }));
    // That sink is loaded by the device's Connect, so pairing must have led on to connecting and
    // to choosing the output.
    EXPECT_TRUE(pumpUntil([] { return defaultSink() == "bluez_sink.AA_BB_CC_DD_EE_05.a2dp_sink"; }, 20s));
    EXPECT_TRUE(pumpUntil([&] { return nearby->searching(); })) << "the search goes on";
    nearby->stopSearching();
    std::filesystem::remove_all(folder);
}

} // namespace
