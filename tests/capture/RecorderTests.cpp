#include "capture/Recorder.h"

#include "calendar-views/CalendarMode.h"
#include "calendar/LocalCalendar.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/OvraClock.h"
#include "platform/PictureDecoder.h"
#include "platform/Settings.h"
#include "support/VideoProbe.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <unistd.h>
#include <random>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// A fresh folder for one test's files, removed afterwards.
class Folder {
public:
    // Per process: runs of the suite side by side (other build trees) must not share it.
    explicit Folder(const std::string& name)
        : path_(folders::temporary() + "/recorder-" + name + "-" + std::to_string(::getpid()))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Printed {
    std::string out, err;
};

template <class Body>
Printed printed(Body body)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    body();
    std::string err = ::testing::internal::GetCapturedStderr();
    return {::testing::internal::GetCapturedStdout(), err};
}

std::size_t filesIn(const std::string& folder)
{
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

SystemTime atSecondsFrom(SystemTime t, double seconds)
{
    return t + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
}

double secondsBetween(SystemTime a, SystemTime b) { return std::chrono::duration<double>(b - a).count(); }

} // namespace

// The hero's card pops in with an overshoot and leaves with its background, leaving the desktop.
TEST(Recorder, HeroCardAndBackgroundThroughTheClip)
{
    struct Row {
        double t;
        const char* shows;
        double scale, opacity, blur, background;
    } rows[] = {
        {0.0, "the desktop alone", 0.94, 0, 8, 0},
        {2.0, "the desktop alone, just before the entry", 0.94, 0, 8, 0},
        {2.5, "the background half in, the card coming", 0.9767, 0.8570, 3.10, 0.5},
        {5.0, "the card at full size and opacity", 1, 1, 0, 1},
        {8.9, "everything still in", 1, 1, 0, 1},
        {9.6, "the desktop alone again", 0.94, 0, 8, 0},
    };
    for (const Row& row : rows) {
        Recorder::HeroLook look = Recorder::heroLook(row.t);
        EXPECT_NEAR(look.cardScale, row.scale, 1e-3) << row.shows << " at " << row.t;
        EXPECT_NEAR(look.cardOpacity, row.opacity, 1e-3) << row.shows << " at " << row.t;
        EXPECT_NEAR(look.cardBlur, row.blur, 1e-2) << row.shows << " at " << row.t;
        EXPECT_NEAR(look.backgroundOpacity, row.background, 1e-3) << row.shows << " at " << row.t;
    }
    // Half way through the pop the card is larger than its resting size and sharp.
    Recorder::HeroLook pop = Recorder::heroLook(2.75);
    EXPECT_GT(pop.cardScale, 1.0);
    EXPECT_EQ(pop.cardBlur, 0);
}

// Each theme has three seconds; its clicks land 0.25, 1.10 and 1.95 s into them and the list starts
// empty in each.
TEST(Recorder, RipplesFollowTheClicksOfEachThemesSegment)
{
    SystemTime now = std::chrono::system_clock::from_time_t(1'800'000'000);
    struct Row {
        double t;
        const char* theme;
        std::size_t ripples;
    } rows[] = {
        {0.2, "aurora", 0}, {0.25, "aurora", 1}, {2.99, "aurora", 3}, {3.0, "lofi", 0},
        {3.25, "lofi", 1},  {9.0, "molten", 0},  {11.99, "molten", 3}, {14.0, "molten", 3},
    };
    for (const Row& row : rows) {
        Recorder::RipplesMoment moment = Recorder::ripplesAt(row.t, now);
        EXPECT_EQ(moment.themeId, row.theme) << row.t;
        EXPECT_EQ(moment.ripples.size(), row.ripples) << row.t;
    }
    Recorder::RipplesMoment first = Recorder::ripplesAt(3.25, now);
    ASSERT_EQ(first.ripples.size(), 1u);
    EXPECT_EQ(first.ripples[0].point, (Point{1080, 660}));
    EXPECT_EQ(first.ripples[0].time, now);
    Recorder::RipplesMoment all = Recorder::ripplesAt(11.99, now);
    ASSERT_EQ(all.ripples.size(), 3u);
    EXPECT_EQ(all.ripples[2].point, (Point{1180, 240}));
    EXPECT_NEAR(secondsBetween(now, all.ripples[2].time), 1.95 - 2.99, 1e-6);
    EXPECT_NE(all.ripples[0].id, all.ripples[1].id);
}

// Each frame function pins the application clock to the moment its frame shows.
TEST(Recorder, FramesPinTheClock)
{
    SystemTime start = Recorder::meetingStart();
    EXPECT_EQ(LocalCalendar::hourOf(start), 10);
    EXPECT_TRUE(LocalCalendar::sameDay(start, systemNow()));
    struct Row {
        const char* clip;
        std::function<View()> frame;
        double fromStart;
    } rows[] = {
        {"hero", [] { return Recorder::heroFrame(2); }, -58},
        {"style", [] { return Recorder::themeFrame(OverlayTheme::named("paper"), false, 2); }, -5},
        {"buildup", [] { return Recorder::buildupFrame(9); }, -1.5},
        {"ripples", [] { return Recorder::ripplesFrame(11.99); }, -38.01},
    };
    for (const Row& row : rows) {
        row.frame();
        ASSERT_TRUE(OvraClock::override) << row.clip;
        EXPECT_NEAR(secondsBetween(start, *OvraClock::override), row.fromStart, 1e-6) << row.clip;
    }
    OvraClock::override.reset();
}

TEST(Recorder, TourPostsEachPageStepOnceInItsStep)
{
    struct Row {
        double previous, current;
        std::vector<int> posted;
    } rows[] = {
        {-1, 0.0, {}},       {2.4, 2.5, {1}},  {2.5, 2.6, {}},           {6.9, 7.0001, {-1}},
        {9.49, 9.5, {-1}},   {12.5, 12.6, {}}, {-1, 14.5, {1, -1, -1, 1}},
    };
    for (const Row& row : rows) {
        std::vector<int> posted;
        for (const auto& event : Recorder::dueEvents(row.previous, row.current))
            posted.push_back(event.direction);
        EXPECT_EQ(posted, row.posted) << "(" << row.previous << ", " << row.current << "]";
    }
}

// Outside working hours the tour's clock moves on to the next 09:52 (across a clock change too).
TEST(Recorder, TourClockReadsAWorkingMorning)
{
    struct Row {
        const char* day;
        int hour, minute;
        double offset;
    } rows[] = {
        {"2026-03-10", 7, 30, 2 * 3600 + 22 * 60},
        {"2026-03-10", 12, 0, 0},
        {"2026-03-10", 18, 59, 0},
        {"2026-03-10", 19, 0, 14 * 3600 + 52 * 60},
        {"2026-03-10", 20, 0, 13 * 3600 + 52 * 60},
        // The night the clocks go forward is an hour shorter.
        {"2026-03-28", 20, 0, 12 * 3600 + 52 * 60},
    };
    for (const Row& row : rows) {
        SystemTime now = LocalCalendar::nextTime(*LocalCalendar::dayStart(row.day), row.hour, row.minute);
        double offset = Recorder::tourOffset(now);
        EXPECT_DOUBLE_EQ(offset, row.offset) << row.day << " " << row.hour << ":" << row.minute;
        if (offset != 0)
            EXPECT_EQ(LocalCalendar::hourOf(atSecondsFrom(now, offset)), 9);
    }
}

// A short clip decoded back: every frame at 1920 × 1200 in H.264, an older file of the name
// replaced, and the poster the frame at its time.
TEST(Recorder, AClipIsEveryFrameAtItsTimeWithItsPoster)
{
    Folder folder("clip");
    files::writeAtomically(folder / "probe.mp4", "not a video", 0644);
    // A bar that moves across the frame, so each frame differs from the others.
    auto frame = [](double t) {
        return ZStack({ColorView(Color::rgb(0.1, 0.2, 0.4)), ColorView(Color::white()).frame(120, 900).offset(-600 + t * 1200, 0)});
    };
    Printed run = printed([&] { Recorder::clip("probe", 1, 0.5, folder.path(), 2'000'000, frame); });
    EXPECT_EQ(run.out, "Wrote probe.mp4 (30 frames)\n");
    EXPECT_EQ(run.err, "");

    ovra::testing::ProbedStream stream = ovra::testing::probeVideo(folder / "probe.mp4");
    EXPECT_EQ(stream.codec, "h264");
    EXPECT_EQ(stream.profile, "High");
    EXPECT_EQ(stream.pixelFormat, "yuv420p");
    EXPECT_EQ(stream.width, 1920);
    EXPECT_EQ(stream.height, 1200);
    EXPECT_EQ(stream.frames, 30);
    EXPECT_NEAR(stream.duration, 1.0, 1e-3);

    auto poster = PictureDecoder::decode(folder / "probe.jpg", 0);
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->width, 1920);
    EXPECT_EQ(poster->height, 1200);
    EXPECT_GE(ovra::testing::psnrAgainstFrame(folder / "probe.mp4", 15, folder / "probe.jpg"), 30);
    EXPECT_LT(ovra::testing::psnrAgainstFrame(folder / "probe.mp4", 5, folder / "probe.jpg"), 25);
}

// A disk that fills up while the clip is written (a file size limit here): the writer's error is
// said, no "Wrote" line claims the clip and no broken file is left.
TEST(Recorder, AClipThatCantBeCompletedIsReportedAndLeavesNoFile)
{
    Folder folder("full");
    std::vector<std::uint8_t> pixels(std::size_t(1920) * 1200 * 4);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 4 == 3 ? 255 : std::uint8_t(random());
    auto noise = std::make_shared<const Image>(*Image::fromPremultipliedRGBA(1920, 1200, pixels, 0, 4.0 / 3.0));
    auto frame = [noise](double t) { return ImageView(noise, ContentMode::Fill).offset(t * 100, 0); };

    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 128 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    Printed run = printed([&] { Recorder::clip("full", 1, 0.5, folder.path(), 50'000'000, frame); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Video error: "), std::string::npos) << run.err;
    EXPECT_FALSE(files::exists(folder / "full.mp4"));
}

// Names are matched exactly; one that names no clip writes and prints nothing.
TEST(Recorder, NamesThatAreNoClipsWriteNothing)
{
    Folder folder("names");
    std::string dir = folder / "made/on/demand";
    Printed run = printed([&] { Recorder::run(dir, {"nope", "Ring", "og.jpg", "menu.mp4"}); });
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(filesIn(dir), 0u);
    EXPECT_FALSE(OvraClock::override);
}

// A folder that can't be made: each file says so on standard error and none claims to be written.
TEST(Recorder, AnUnwritableFolderIsReportedAndNothingClaimsToBeWritten)
{
    Folder folder("unwritable");
    files::writeAtomically(folder / "file", "in the way", 0644);
    Printed run = printed([&] { Recorder::run(folder / "file/clips", {"og", "ring", "hero"}); });
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Could not create hero.mp4."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Could not create ring.mp4."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Couldn't write og.jpg"), std::string::npos) << run.err;
    EXPECT_LT(run.err.find("hero.mp4"), run.err.find("ring.mp4"));
    EXPECT_LT(run.err.find("ring.mp4"), run.err.find("og.jpg"));
}

// The tour on the virtual loop: a frame at every slot, the page steps at their times, the settings
// it changed put back.
TEST(Recorder, TheMenuTourRecordsEverySlotAndPutsTheSettingsBack)
{
    Folder folder("tour");
    Settings::standard().set(calendarModeKey, std::string("month"));
    OvraClock::offset = 0;
    Printed run = printed([&] { Recorder::run(folder.path(), {"menu"}); });
    EXPECT_EQ(run.out, "Wrote menu.mp4 (435 frames, live)\n");
    EXPECT_EQ(Settings::standard().string(calendarModeKey), "month");
    EXPECT_EQ(OvraClock::offset, 0);

    ovra::testing::ProbedStream stream = ovra::testing::probeVideo(folder / "menu.mp4");
    EXPECT_EQ(stream.frames, 435);
    EXPECT_NEAR(stream.duration, 14.5, 1e-3);
    EXPECT_EQ(stream.width, 1920);
    // The poster is frame 135 (4.5 s), on the calendar page: the home page at 1 s looks otherwise.
    EXPECT_GE(ovra::testing::psnrAgainstFrame(folder / "menu.mp4", 135, folder / "menu.jpg"), 30);
    EXPECT_LT(ovra::testing::psnrAgainstFrame(folder / "menu.mp4", 30, folder / "menu.jpg"), 25);
    Settings::standard().remove(calendarModeKey);
}
