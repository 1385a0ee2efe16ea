// The diagnostics of the real application on a private Xvfb: an installed build (`cmake --install`
// to a folder of the test's own) killed while a meeting's overlay shows reports the unclean exit
// with that showing's kind and theme at its next launch; the build tree's executable records nothing.
#include "DesktopSession.h"

#include "platform/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {

// A missing file and text that doesn't parse both give nullopt, so the polling callers below just
// try again when they look too early.
std::optional<nlohmann::json> readJson(const std::string& path)
{
    auto text = files::read(path);
    if (!text)
        return std::nullopt;
    // With the last argument false the parser doesn't throw; bad text comes back as a discarded
    // value.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// The build folder the tests' executable lies in (<build>/src/app/ovra).
std::string buildFolder()
{
    // Each step drops one part: build/src/app/ovra becomes build/src/app, then build/src, then
    // build.
    std::filesystem::path executable = OVRA_EXECUTABLE;
    return executable.parent_path().parent_path().parent_path().string();
}

// Call it right before the launch: the event's time counts from this call, so with a start at 72 s
// and a lead of 60 s the overlay is due 12 s later. The first test calls it after the install,
// which would otherwise use up that time.
void prepareHome(DesktopSession& desktop)
{
    std::filesystem::create_directories(desktop.home() + "/config/ovra");
    // The temporary stream closes at the end of the statement, so the settings are complete on
    // disk before a launch reads them.
    std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json")
        << R"({"onboardingDone": true, "shareDiagnostics": true, "theme": "midnight"})";
    std::string work = desktop.calendarsFolder() + "/work";
    std::filesystem::create_directories(work);
    std::ofstream(work + "/displayname") << "Work";
    // Due one minute ahead of its start (the default lead), a few seconds after the start-up.
    writeEvent(work, "soon", "Soon", Clock::now() + 72s, "https://meet.google.com/abc-defg-hij");
}

} // namespace

TEST(DiagnosticsExecutable, AnInstalledBuildKilledUnderAnOverlayReportsTheUncleanExitAtItsNextLaunch)
{
    DesktopSession desktop("1280x800x24");
    std::string prefix = desktop.home() + "/prefix";
    ASSERT_EQ(desktop.run("/usr/bin/cmake", {"--install", buildFolder(), "--prefix", prefix}), 0);
    std::string installed = prefix + "/bin/ovra";
    ASSERT_TRUE(files::exists(prefix + "/share/ovra/install.json"));
    EXPECT_TRUE(files::exists(prefix + "/share/icons/hicolor/scalable/apps/com.quillmore.ovra.svg"));
    prepareHome(desktop);
    std::string folder = desktop.home() + "/data/ovra/Diagnostics";
    std::string log = desktop.home() + "/installed.log";
    // The shell gets the installed path as $0 and replaces itself with it through exec, so the
    // signals sent below reach the application and not a shell around it. The log is opened for
    // appending, which keeps the first run's lines when the second starts.
    auto start = [&] {
        return desktop.spawn("/bin/sh", {"-c", "exec \"$0\" >>'" + log + "' 2>&1", installed}, {{"OVRA_LOG", "info"}});
    };
    auto logText = [&] { return files::read(log).value_or(""); };

    auto app = start();
    ASSERT_TRUE(waitUntil([&] { return logText().find("Ovra is running") != std::string::npos; }, 30s)) << logText();
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1; }, 45s)) << "no overlay\n" << logText();
    // The covering window alone doesn't prove the marker is written, so the kill waits until the
    // file names the meeting.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto marker = readJson(folder + "/running.json");
            return marker && marker->value("kind", "") == "meeting";
        },
        15s))
        << "the marker never named the showing";
    auto marker = *readJson(folder + "/running.json");
    EXPECT_EQ(marker["theme"], "midnight");
    // SIGKILL can't be caught, so the application gets no chance to tidy up its marker; the wait
    // makes sure it is gone before the next launch.
    app->kill(SIGKILL);
    app->wait();

    auto again = start();
    nlohmann::json unclean;
    // The matching entry is copied out of the poll for the checks below; it stays null until one
    // is found.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto pending = readJson(folder + "/pending.json");
            if (!pending || !pending->is_array())
                return false;
            for (const auto& e : *pending)
                if (e.value("type", "") == "unclean_exit")
                    unclean = e;
            return !unclean.is_null();
        },
        30s))
        << logText();
    EXPECT_EQ(unclean["lastKind"], "meeting");
    EXPECT_EQ(unclean["lastTheme"], "midnight");
    EXPECT_TRUE(unclean["uptime"].is_number());
    again->kill(SIGTERM);
    again->wait();
}

// The home has the same consent and the same event as in the test above, so what differs is which
// executable runs.
TEST(DiagnosticsExecutable, TheBuildTreesExecutableRecordsNothingEvenWithConsent)
{
    DesktopSession desktop("1280x800x24");
    prepareHome(desktop);
    auto app = desktop.startOvra({}, {{"OVRA_LOG", "info"}});
    ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running") != std::string::npos; }, 30s))
        << desktop.log();
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1; }, 45s)) << "no overlay\n" << desktop.log();
    // Leaves time for a record written shortly after the overlay appears, which the check for the
    // folder would otherwise miss.
    std::this_thread::sleep_for(1s);
    app->kill(SIGTERM);
    app->wait();
    EXPECT_FALSE(files::exists(desktop.home() + "/data/ovra/Diagnostics"));
}
