// End-to-end tests of the real executable: run modes, exit statuses and the tool-run settings slots.
#include "../platform/TestEnvironment.h"

#include "app/ToolRunSettings.h"
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Child role: claims a tool-run slot like a tool run does, prints its domain, and holds the slot
// until its standard input closes.
struct SlotHolder {
    SlotHolder()
    {
        if (!std::getenv("OVRA_HOLD_SLOT"))
            return;
        auto outcome = ToolRunSettings::isolate(true);
        std::cout << (outcome == ToolRunSettings::Outcome::Isolated ? *ToolRunSettings::domain() : "none")
                  << std::endl;
        std::string line;
        std::getline(std::cin, line);
        std::exit(0);
    }
} slotHolder;

struct Finished {
    int status;
    std::string output;
};

Finished runOvra(std::vector<std::string> arguments, std::map<std::string, std::optional<std::string>> env = {})
{
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = std::move(arguments);
    options.environment = std::move(env);
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.pipeInput = true;  // and closed: `--mcp` serves until its input ends
    options.pipeOutput = true;
    options.errorToOutput = true;
    options.timeLimit = 30s;
    ChildProcess child(options);
    child.closeInput();
    std::string output = child.readAllOutput();
    return {child.wait(), output};
}

std::unique_ptr<ChildProcess> holdSlot(std::string& domain)
{
    ChildProcess::Options options;
    options.executable = ChildProcess::selfExecutable();
    options.environment["OVRA_HOLD_SLOT"] = "1";
    options.pipeInput = true;
    options.pipeOutput = true;
    auto child = std::make_unique<ChildProcess>(options);
    domain = child->readLine().value_or("");
    return child;
}

const std::string tooMany = "Ovra: too many test runs at once; couldn't make a copy of the settings.\n";

TEST(Executable, ConnectorIsNotIsolatedAndToolRunsLeaveNoCopy)
{
    test::ScratchHome home;
    Settings::domain(Settings::applicationDomain)->set("theme", "dusk");
    std::string config = folders::config();
    auto copies = [&] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(config))
            n += e.path().filename().string().find(".toolrun.") != std::string::npos &&
                 e.path().extension() == ".json";
        return n;
    };
    runOvra({"--mcp", "--clickprobe"});
    EXPECT_EQ(copies(), 0);
    EXPECT_EQ(runOvra({"--clickprobe", "widgetfit"}).status, 0);
    EXPECT_EQ(copies(), 0);
    EXPECT_EQ(Settings(Settings::applicationDomain).string("theme"), "dusk");
}

TEST(Executable, NinthConcurrentToolRunFailsAndKilledRunsFreeTheirSlots)
{
    test::ScratchHome home;
    Settings::domain(Settings::applicationDomain)->set("leadMinutes", 2);
    std::vector<std::unique_ptr<ChildProcess>> holders;
    std::vector<std::string> domains;
    for (int i = 0; i < ToolRunSettings::slotCount; ++i) {
        std::string domain;
        holders.push_back(holdSlot(domain));
        domains.push_back(domain);
    }
    for (int i = 0; i < ToolRunSettings::slotCount; ++i)
        EXPECT_EQ(domains[i], "com.quillmore.ovra.toolrun." + std::to_string(i));
    // Each copy starts from the user's settings.
    EXPECT_EQ(Settings("com.quillmore.ovra.toolrun.5").number("leadMinutes"), 2);

    Finished ninth = runOvra({"--clickprobe", "widgetfit"});
    EXPECT_EQ(ninth.status, 1);
    EXPECT_EQ(ninth.output, tooMany);

    // A crashed run frees its slot and leaves its copy behind; the next run starts from a fresh copy.
    Settings("com.quillmore.ovra.toolrun.3").set("leftover", true);
    holders[3]->kill(SIGKILL);
    holders[3]->wait();
    Settings::domain(Settings::applicationDomain)->set("leadMinutes", 4);
    std::string reclaimed;
    auto again = holdSlot(reclaimed);
    EXPECT_EQ(reclaimed, "com.quillmore.ovra.toolrun.3");
    Settings copy("com.quillmore.ovra.toolrun.3");
    EXPECT_FALSE(copy.contains("leftover"));
    EXPECT_EQ(copy.number("leadMinutes"), 4);

    // Slot numbers are reused lowest first.
    holders[0]->closeInput();
    holders[0]->wait();
    holders[1]->kill(SIGKILL);
    holders[1]->wait();
    EXPECT_FALSE(files::exists(Settings::pathOf("com.quillmore.ovra.toolrun.0")));  // removed at exit
    std::string lowest;
    auto next = holdSlot(lowest);
    EXPECT_EQ(lowest, "com.quillmore.ovra.toolrun.0");
    EXPECT_EQ(runOvra({"--clickprobe", "widgetfit"}).status, 0);  // slot 1 is free: isolation succeeds
}

TEST(Executable, SettingsThatCantBeCopiedEndTheRun)
{
    test::ScratchHome home;
    std::string notAFolder = home.path() + "/config-file";
    files::writeAtomically(notAFolder, "");
    Finished run = runOvra({"--snapshot", "/tmp/shots"}, {{"XDG_CONFIG_HOME", notAFolder}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Ovra: couldn't redirect the settings for this run.\n"), std::string::npos);
}

// Records the theme notifications on a bus of its own while the run lasts, into a file; records
// nothing without the bus programs. The run under test gets that bus as its session bus, so other
// tests posting on the suite's shared bus meanwhile don't show. Markers sent before and after fence
// the recording.
class ThemeSignalRecording {
public:
    ThemeSignalRecording() : path_(folders::temporary() + "/ovra-bus-record-" + std::to_string(::getpid()))
    {
        if (!std::filesystem::exists(daemonPath) || !std::filesystem::exists(monitorPath) ||
            !std::filesystem::exists(sendPath))
            return;
        ChildProcess::Options daemon;
        daemon.executable = daemonPath;
        daemon.arguments = {"--session", "--nofork", "--print-address=1"};
        daemon.pipeOutput = true;
        daemon.errorToNull = true;
        daemon.timeLimit = 300s;
        bus_ = std::make_unique<ChildProcess>(daemon);
        address_ = bus_->readLine().value_or("");
        if (address_.empty())
            return;
        ChildProcess::Options options;
        options.executable = "/bin/sh";
        options.arguments = {"-c", std::string("exec ") + monitorPath + " --address \"$1\" \"$2\" > \"$3\"", "sh",
                             address_, std::string("type='signal',interface='") + interfaceName + "'", path_};
        options.errorToNull = true;
        options.timeLimit = 300s;
        monitor_ = std::make_unique<ChildProcess>(options);
        // The monitor needs a moment before it sees signals: mark until a mark shows.
        for (int tries = 0; tries < 50 && !live_; ++tries) {
            mark("ovra-selftest-ready");
            live_ = waitFor("ovra-selftest-ready", 0, 200ms);
        }
        from_ = recorded().size();
    }
    ~ThemeSignalRecording()
    {
        for (auto* child : {&monitor_, &bus_})
            if (*child) {
                (*child)->kill(SIGTERM);
                (*child)->wait();
            }
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    bool live() const { return live_; }
    // The bus to hand the run as its session bus; none when nothing records.
    std::optional<std::string> address() const { return live_ ? std::optional(address_) : std::nullopt; }
    // What the bus carried since the start, up to a closing mark.
    std::string stop()
    {
        if (!live_)
            return {};
        mark("ovra-selftest-done");
        waitFor("ovra-selftest-done", from_, 10s);
        return recorded().substr(std::min(from_, recorded().size()));
    }

private:
    static constexpr const char* daemonPath = "/usr/bin/dbus-daemon";
    static constexpr const char* monitorPath = "/usr/bin/dbus-monitor";
    static constexpr const char* sendPath = "/usr/bin/dbus-send";
    static constexpr const char* interfaceName = "com.quillmore.ovra.Notifications";

    void mark(const char* word) const
    {
        ChildProcess::Options options;
        options.executable = sendPath;
        options.arguments = {"--bus=" + address_, "--type=signal", "/ovra/test", std::string(interfaceName) + ".Mark",
                             std::string("string:") + word};
        options.timeLimit = 10s;
        ChildProcess(options).wait();
    }
    std::string recorded() const
    {
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool waitFor(const std::string& word, std::size_t from, std::chrono::milliseconds patience) const
    {
        auto until = std::chrono::steady_clock::now() + patience;
        do {
            std::string text = recorded();
            if (text.size() > from && text.find(word, from) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    std::string path_;
    std::unique_ptr<ChildProcess> bus_;
    std::string address_;
    std::unique_ptr<ChildProcess> monitor_;
    std::size_t from_ = 0;
    bool live_ = false;
};

TEST(Executable, SelfTestRunsEveryCheckInAFreshHomeAndRemovesIt)
{
    test::ScratchHome home;
    // The user's board, which the board checks' tool run must neither read nor write.
    const std::string board = folders::applicationSupport() + "/board.json";
    files::makeFolders(folders::applicationSupport(), 0700);
    files::writeAtomically(board, R"({"tasks":[{"id":"mine","title":"Keep","updatedAt":5}],"notes":[],"labels":[]})");
    const auto boardBefore = files::read(board);
    const auto boardModified = std::filesystem::last_write_time(board);
    ThemeSignalRecording bus;
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = {"--selftest-themes"};
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.environment["OVRA_RENDER_DIR"] = std::nullopt;
    if (auto address = bus.address())
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = *address;
    options.pipeInput = true;
    options.pipeOutput = true;
    options.timeLimit = 120s;
    ChildProcess child(options);
    child.closeInput();
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << output;
    EXPECT_TRUE(output.ends_with("\nAll theme checks passed\n")) << output;
    EXPECT_EQ(output.find("FAIL "), std::string::npos) << output;
    // Standard output holds only check lines and indented details before the summary.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line) && line != "All theme checks passed";)
        EXPECT_TRUE(line.starts_with("ok   ") || line.starts_with("     ")) << line;
    for (auto& e : std::filesystem::directory_iterator(folders::temporary())) {
        EXPECT_EQ(e.path().filename().string().find("ovra-selftest-"), std::string::npos) << e.path();
        EXPECT_EQ(e.path().filename().string().find("ovra-toolrun-board-"), std::string::npos) << e.path();
    }
    EXPECT_EQ(files::read(board), boardBefore);
    EXPECT_EQ(std::filesystem::last_write_time(board), boardModified);
    // The board checks stand between the widget model's and the widget resize checks, the live
    // store's among them.
    std::size_t widgets = output.find("ok   widgets: meeting notes are plain text without the call boilerplate\n");
    std::size_t firstBoard = output.find("ok   board: task parser reads day, time and star\n");
    std::size_t store = output.find("ok   board: dragging a note reorders it, and onto a pinned one pins it\n");
    std::size_t resize = output.find("ok   board: widget saves its kind and look\n");
    ASSERT_NE(resize, std::string::npos) << output;
    EXPECT_LT(widgets, firstBoard);
    EXPECT_LT(firstBoard, store);
    EXPECT_LT(store, resize);

    // The functions in their order: the themes' own checks (the trash between the library and the
    // rules), layout and widgets (the renders, then the Spotify layout), connector, online library,
    // scenes, swipe-in (the drivers last).
    const char* const order[] = {"\nok   library delete\nok   trash: deleting the theme in use switches to another\n",
                                 "\nok   trash: built-in themes can't be deleted\nok   calendar rule wins\n",
                                 "\nok   renders",
                                 "\nok   renders: size board full paper\nok   spotify: layout follows the box\n",
                                 "\nok   connector: initialize\n",
                                 "\nok   cloud: the assistant's theme arrives", "\nok   scene: ",
                                 "\nok   swipe: every preset ends fully in",
                                 "\nok   swipe: drivers open and close cleanly for every preset\nAll theme checks passed\n"};
    std::size_t at = 0;
    for (const char* line : order) {
        std::size_t found = output.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        if (found != std::string::npos)
            at = found;
    }

    // Muted: the connector's, the merge's and the preview request's notifications stay off the bus.
    std::string recorded = bus.stop();
    if (!bus.live())
        std::cout << "No bus to record the notifications on.\n";
    EXPECT_EQ(recorded.find(".themesChanged"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find(".previewTheme"), std::string::npos) << recorded;
}

TEST(Executable, MenuBarApplicationRunsUntilTerminated)
{
    test::ScratchHome home;
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = {"--snapshot"};  // a value flag standing last: the menu-bar application starts
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.environment["OVRA_LOG"] = "info";
    options.pipeOutput = true;
    options.errorToOutput = true;
    options.timeLimit = 30s;
    ChildProcess app(options);
    bool running = false;
    for (auto line = app.readLine(); line && !running; line = app.readLine())
        running = line->find("Ovra is running") != std::string::npos;
    EXPECT_TRUE(running);
    EXPECT_EQ(app.waitFor(300ms), std::nullopt);  // still up
    app.kill(SIGTERM);
    EXPECT_EQ(app.wait(), 0);
}

TEST(Executable, ALaterStartHandsOverToTheRunningOneAndEnds)
{
    test::ScratchHome home;
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.environment["OVRA_LOG"] = "info";
    options.pipeOutput = true;
    options.errorToOutput = true;
    options.timeLimit = 30s;
    ChildProcess app(options);
    for (auto line = app.readLine(); line && line->find("Ovra is running") == std::string::npos;)
        line = app.readLine();

    Finished bare = runOvra({});
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.output, "Ovra is already running.\n");
    Finished link = runOvra({"ovra://theme?d=abc"});
    EXPECT_EQ(link.status, 0);
    EXPECT_EQ(link.output, "");
    // The running instance read the link (it holds no theme).
    bool routed = false;
    for (int i = 0; i < 50 && !routed; ++i) {
        auto line = app.readLine();
        ASSERT_TRUE(line);
        routed = line->find("Couldn't read a theme that was opened with Ovra") != std::string::npos;
    }
    EXPECT_TRUE(routed);
    // Tool modes never take the lock.
    EXPECT_EQ(runOvra({"--clickprobe", "widgetfit"}).status, 0);
    app.kill(SIGTERM);
    EXPECT_EQ(app.wait(), 0);
}

} // namespace

TEST(Executable, SceneScriptModeSpeaksJsonLinesAndEndsWithItsInput)
{
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = {"--scene-script"};
    options.pipeInput = true;
    options.pipeOutput = true;
    options.errorToNull = true;
    options.timeLimit = 30s;
    ChildProcess child(options);
    child.write(R"({"id":1,"op":"load","source":"function hi(who) { ovra.say('cat', 'hi ' + who); }","store":{}})" "\n"
                "not json\n"
                R"({"id":2,"op":"call","fn":"hi","args":["Ada"]})" "\n"
                R"({"id":3})" "\n");
    child.closeInput();
    EXPECT_EQ(child.readAllOutput(), "{\"id\":1,\"error\":null}\n"
                                     "{\"id\":2,\"commands\":[{\"op\":\"say\",\"id\":\"cat\",\"text\":\"hi Ada\"}]}\n"
                                     "{\"id\":3,\"error\":\"unknown op\"}\n");
    EXPECT_EQ(child.wait(), 0);
}

// The tool modes load only what they use: after their first reply, none of them has mapped the
// libraries of a feature it doesn't have (sound decoding and user SVG here).
TEST(Executable, ToolModesMapNoLibraryOfAFeatureTheyDontUse)
{
    struct Mode {
        const char* flag;
        const char* request;
    } modes[] = {
        {"--mcp", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                  R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"},
        {"--scene-script", R"({"id":1,"op":"load","source":"function onTick(t) {}","store":{}})"},
    };
    const char* unused[] = {"libavcodec", "libavformat", "libswresample", "librsvg", "libpango"};
    test::ScratchHome home;
    for (const Mode& mode : modes) {
        ChildProcess::Options options;
        options.executable = OVRA_EXECUTABLE;
        options.arguments = {mode.flag};
        options.environment["QT_QPA_PLATFORM"] = "offscreen";
        options.pipeInput = true;
        options.pipeOutput = true;
        options.errorToNull = true;
        options.timeLimit = 30s;
        ChildProcess child(options);
        child.write(std::string(mode.request) + "\n");
        ASSERT_TRUE(child.readLine()) << mode.flag << " didn't answer";
        std::ifstream in("/proc/" + std::to_string(child.pid()) + "/maps");
        std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(maps.empty()) << mode.flag;
        for (const char* library : unused)
            EXPECT_EQ(maps.find(library), std::string::npos) << mode.flag << " mapped " << library;
        child.closeInput();
        EXPECT_EQ(child.wait(), 0) << mode.flag;
    }
}
