// The real executable's captures, headless: the files each "Wrote" line names, their sizes, the board
// sheets' check lines, and the user's settings left as they were.
#include "../platform/TestEnvironment.h"

#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/PictureDecoder.h"
#include "platform/Settings.h"
#include "support/VideoProbe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

struct Finished {
    int status = -1;
    std::vector<std::string> lines;
};

Finished runOvra(std::vector<std::string> arguments, std::chrono::seconds limit)
{
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = std::move(arguments);
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.pipeOutput = true;
    options.errorToNull = true;
    options.timeLimit = limit;
    ChildProcess child(options);
    std::istringstream output(child.readAllOutput());
    Finished run;
    for (std::string line; std::getline(output, line);)
        run.lines.push_back(line);
    run.status = child.wait();
    return run;
}

std::vector<std::string> written(const Finished& run)
{
    std::vector<std::string> names;
    for (const auto& line : run.lines)
        if (line.starts_with("Wrote "))
            names.push_back(line.substr(6));
    return names;
}

std::pair<int, int> pictureSize(const std::string& path)
{
    auto picture = PictureDecoder::decode(path, 0);
    if (!picture)
        return {0, 0};
    return {picture->width, picture->height};
}

} // namespace

TEST(CaptureExecutable, PhasesWriteSevenFramesPerNamedThemeInPhaseOrderAndNothingForAnUnknownId)
{
    test::ScratchHome home;
    std::string dir = home.path() + "/out/phases";
    Finished run = runOvra({"--phases", dir, "paper", "midnight", "nope", "paper"}, 120s);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected;
    // Theme order is the themes' own, not the arguments'.
    for (const char* id : {"midnight", "paper"})
        for (const char* label : {"1-calm", "2-approach", "3-final", "4-ten", "5-go", "6-late", "7-long"})
            expected.push_back(std::string(id) + "-" + label + ".jpg");
    EXPECT_EQ(written(run), expected);
    EXPECT_EQ(run.lines.size(), expected.size()) << "only Wrote lines on standard output";
    for (const auto& name : expected)
        EXPECT_EQ(pictureSize(dir + "/" + name), std::make_pair(1440, 900)) << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 14);
}

TEST(CaptureExecutable, PhasesOfOnlyUnknownIdsMakeTheFolderAndWriteNothing)
{
    test::ScratchHome home;
    std::string dir = home.path() + "/a/b";
    Finished run = runOvra({"--phases", dir, "nope"}, 60s);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 0);
}

TEST(CaptureExecutable, SnapshotWritesTheGalleryInOrderAndLeavesTheUsersSettings)
{
    test::ScratchHome home;
    Settings::domain(Settings::applicationDomain)->set("theme", "dusk");
    std::string settingsPath = Settings::pathOf(Settings::applicationDomain);
    auto settingsBefore = files::read(settingsPath);
    std::string dir = home.path() + "/missing/parents/shots";

    Finished run = runOvra({"--snapshot", dir}, 300s);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> names = written(run);

    // Every line is a "Wrote" line, a check line or a check's detail line.
    std::vector<std::string> checks;
    for (const auto& line : run.lines) {
        if (line.starts_with("ok   ") || line.starts_with("FAIL "))
            checks.push_back(line);
        else
            EXPECT_TRUE(line.starts_with("Wrote ") || line.starts_with("     ")) << line;
    }

    // Each named file exists, named without the folder; nothing is named twice.
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    for (const auto& name : names) {
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_TRUE(files::exists(dir + "/" + name)) << name;
    }
    // The icons and the alignment renders are written without a line.
    for (const char* quiet : {"menubar-big.png", "menubar-light.png", "menubar-dark.png", "board-align-leading.png"}) {
        EXPECT_TRUE(files::exists(dir + "/" + quiet)) << quiet;
        EXPECT_EQ(unique.count(quiet), 0u) << quiet;
    }
    EXPECT_EQ(pictureSize(dir + "/menubar-big.png"), std::make_pair(461, 461));

    // The three steps in order: the menu first, then the cards, the popup sheets, the board.
    auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    ASSERT_LT(std::size_t(at("board-paper.png")), names.size());
    EXPECT_EQ(at("menu-aurora-home.png"), 0);
    EXPECT_LT(at("click-terminal.png"), at("midnight.png"));
    EXPECT_LT(at("midnight-ring.png"), at("popups-midnight.png"));
    EXPECT_LT(at("popups-synthwave.png"), at("board-midnight.png"));
    EXPECT_LT(at("board-paper.png"), at("board-sheet-note-2-open-midnight.png"));

    // Every card pair, the custom copy's included, at 1440 × 900 pixels.
    int cards = 0;
    std::string molten;
    for (const auto& name : names)
        if (name.starts_with("menu-my-") && name.ends_with("-appearance-customize.png"))
            molten = name.substr(5, name.size() - 5 - std::string("-appearance-customize.png").size());
    ASSERT_FALSE(molten.empty());
    for (std::size_t i = at("midnight.png"); i < std::size_t(at("popups-midnight.png")); ++i) {
        ++cards;
        EXPECT_EQ(pictureSize(dir + "/" + names[i]), std::make_pair(1440, 900)) << names[i];
    }
    EXPECT_EQ(cards % 2, 0);
    EXPECT_LT(at(molten + "-ring.png"), at("popups-midnight.png"));
    EXPECT_EQ(pictureSize(dir + "/menu-aurora-home.png"), std::make_pair(1440, 900));
    EXPECT_EQ(pictureSize(dir + "/popups-paper.png"), std::make_pair(900, 760));
    EXPECT_EQ(pictureSize(dir + "/board-midnight.png"), std::make_pair(1460, 1790));
    EXPECT_EQ(pictureSize(dir + "/board-sheet-new-2-open-midnight.png"), std::make_pair(980, 680));

    // Three sheet checks per sheet theme, then the alignment check.
    ASSERT_EQ(checks.size(), 7u);
    for (const auto& line : checks)
        EXPECT_TRUE(line.starts_with("ok   ")) << line;

    // The run worked on a copy: the user's settings are untouched, the custom copy went with it.
    EXPECT_EQ(files::read(settingsPath), settingsBefore);
}

// The clips CI records for real: the ring clip and its poster, the social picture and the live
// tour, in the clip list's order, each file decoded back.
TEST(CaptureExecutable, RecordWritesTheRingTheSocialPictureAndTheLiveTour)
{
    test::ScratchHome home;
    std::string dir = home.path() + "/clips";
    Finished run = runOvra({"--record", dir, "menu", "og", "ring"}, 300s);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0], "Wrote ring.mp4 (240 frames)");
    EXPECT_EQ(run.lines[1], "Wrote og.jpg");
    int tourSlots = 0;
    ASSERT_EQ(std::sscanf(run.lines[2].c_str(), "Wrote menu.mp4 (%d frames, live)", &tourSlots), 1) << run.lines[2];

    ovra::testing::ProbedStream ring = ovra::testing::probeVideo(dir + "/ring.mp4");
    EXPECT_EQ(ring.codec, "h264");
    EXPECT_EQ(ring.profile, "High");
    EXPECT_EQ(ring.pixelFormat, "yuv420p");
    EXPECT_EQ(std::make_pair(ring.width, ring.height), std::make_pair(1920, 1200));
    EXPECT_EQ(ring.frames, 240);
    EXPECT_NEAR(ring.duration, 8.0, 1e-3);
    std::vector<double> keys = ovra::testing::frameTimes(dir + "/ring.mp4", true);
    keys.push_back(8.0);
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-3) << "key frames at " << keys[i - 1] << " and " << keys[i];
    EXPECT_EQ(pictureSize(dir + "/ring.jpg"), std::make_pair(1920, 1200));
    EXPECT_GE(ovra::testing::psnrAgainstFrame(dir + "/ring.mp4", 45, dir + "/ring.jpg"), 30);

    EXPECT_EQ(pictureSize(dir + "/og.jpg"), std::make_pair(1200, 630));

    // Real time: a slow step may skip a slot, never the clip's pace.
    EXPECT_GE(tourSlots, 430);
    ovra::testing::ProbedStream tour = ovra::testing::probeVideo(dir + "/menu.mp4");
    EXPECT_EQ(std::make_pair(tour.width, tour.height), std::make_pair(1920, 1200));
    EXPECT_NEAR(tour.duration, tourSlots / 30.0, 1e-3);
    EXPECT_LE(tour.frames, tourSlots);
    EXPECT_EQ(pictureSize(dir + "/menu.jpg"), std::make_pair(1920, 1200));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 5);
}
