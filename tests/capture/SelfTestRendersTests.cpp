// The self-test's renders: six small checks and no file without a folder; with an empty folder,
// 34 checks and their pictures in the current folder, the Spotify tier sheets after the rows that
// follow the sheets; the shared widget data given back.
#include "capture/SelfTestRenders.h"
#include "capture/SelfTestReport.h"
#include "capture/checks/SpotifyChecks.h"
#include "widgets/WidgetData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

struct Rendered {
    std::vector<std::string> lines;
    long long failures = 0;
};

Rendered render(const std::optional<std::string>& folder)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    SelfTestReport report(out);
    SelfTestRenders::run(report, folder, SpotifyChecks::layout());
    std::fclose(out);
    std::istringstream text(std::string(buffer, size));
    std::free(buffer);
    Rendered r;
    for (std::string line; std::getline(text, line);)
        r.lines.push_back(line);
    r.failures = report.failures();
    return r;
}

std::size_t pngsIn(const fs::path& folder)
{
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().extension() == ".png";
    return n;
}

// The current folder moved to a fresh one for the test's length.
struct InFreshFolder {
    fs::path before = fs::current_path();
    fs::path folder = fs::temp_directory_path() / ("ovra-renders-" + std::to_string(::getpid()));
    InFreshFolder()
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    ~InFreshFolder()
    {
        fs::current_path(before);
        fs::remove_all(folder);
    }
};

TEST(SelfTestRenders, WithoutAFolderSixSmallRendersAndNoFile)
{
    InFreshFolder here;
    WidgetData& data = WidgetData::shared();
    WidgetData::Shown before = data.shown();
    Rendered r = render(std::nullopt);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"ok   renders: placed classic", "ok   renders: nudged sky",
                                                 "ok   renders: grid with widgets", "ok   renders: spotify looks",
                                                 "ok   renders: size time clock midnight", "ok   renders: size board full paper",
                                                 "ok   spotify: layout follows the box"}));
    EXPECT_EQ(pngsIn(here.folder), 0u);
    WidgetData::Shown after = data.shown();
    EXPECT_EQ(after.today, before.today);
    EXPECT_EQ(after.weather, before.weather);
    EXPECT_EQ(after.track, before.track);
}

TEST(SelfTestRenders, AnEmptyFolderWritesEveryPictureIntoTheCurrentFolder)
{
    InFreshFolder here;
    Rendered r = render(std::string());
    EXPECT_EQ(r.failures, 0);
    ASSERT_EQ(r.lines.size(), 35u);
    EXPECT_EQ(r.lines.back(), "ok   spotify: layout follows the box");
    // The 34 checked pictures and the two tier sheets, which have no check.
    EXPECT_EQ(pngsIn(here.folder), 36u);
    EXPECT_TRUE(fs::exists(here.folder / "placed classic.png"));
    EXPECT_TRUE(fs::exists(here.folder / "size text  midnight.png"));
    EXPECT_TRUE(fs::exists(here.folder / "size board full paper.png"));
    EXPECT_TRUE(fs::exists(here.folder / "size music tiers bar.png"));
    EXPECT_TRUE(fs::exists(here.folder / "size music tiers vinyl.png"));
    EXPECT_FALSE(fs::exists("/placed classic.png"));
}

} // namespace
} // namespace ovra
