// Thumbnails: the key and its digest, the three caches, pruning, the helper parent against fake
// children, and the batching of requests on the virtual loop. Pictures come from a fixture
// renderer installed through the rendering seam.
#include "../themes/ThemeTesting.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "theme-rendering/ThemeRendering.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace thumbs = ovra::ThemeThumbnails;

namespace {

// The first four values appear in a key as false|true|true|1, while the last one leaves no trace
// there.
const OverlayOptions defaults{false, true, true, 1, 1};

// Id and style key are set independently, so a test can build a theme whose style key is empty or
// doesn't begin with its id. Both cases change how the theme is keyed or drawn.
OverlayTheme themeWith(std::string id, std::string styleKey, decltype(ThemeBackground::kind) background = ThemeBackground::Solid{})
{
    OverlayTheme t = OverlayTheme::named("midnight");
    t.id = std::move(id);
    t.styleKey = std::move(styleKey);
    t.background.kind = std::move(background);
    return t;
}

// An opaque 4 by 4 picture. The cast cuts off the fraction, so 0.5 becomes 127 and reads back as
// about 0.498, which is why the pixel checks allow 0.01.
Image solid(double grey)
{
    std::vector<std::uint8_t> px(4 * 4 * 4, std::uint8_t(grey * 255));
    // Every fourth byte is alpha. At 255 the premultiplied colour equals the plain one, so the
    // grey needs no further scaling.
    for (size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    return *Image::fromPremultipliedRGBA(4, 4, px);
}

// Wipes what an earlier run left behind. Asking again for the same name therefore empties the
// folder, so a test must fill it after the call.
std::string folder(const std::string& name)
{
    std::string dir = folders::temporary() + "/thumbnail-tests/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Gives each test a virtual main loop, an empty shipped folder, a cold cache and a renderer that
// counts its drawings. The thumbnail state is global, so whatever a test swaps has to be put back
// in TearDown.
class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovra::testing::ensureGuiApplication();
        MainLoop::setMain(&loop);
        // Points at an empty folder before the cold start, so no shipped picture can answer a
        // lookup that a test expects to miss.
        thumbs::useShippedFolder(folder("shipped-none"));
        thumbs::startCold(false);
        renderer.overlay = [this](const ThemeRendering::Request& r) {
            ++drawn;
            lastRequest = r;
            return ColorView(Color::white(0.8));
        };
    }
    // Runs the loop until the background writes and pruning have reported back.
    void settle()
    {
        // The limit and the sleep use real time, because the background work doesn't advance with
        // the virtual clock. After 10 s the wait gives up without failing, and the checks that
        // follow have to notice.
        auto limit = std::chrono::steady_clock::now() + 10s;
        do {
            loop.runUntilIdle();
            std::this_thread::sleep_for(2ms);
        } while (loop.pendingWork() > 0 && std::chrono::steady_clock::now() < limit);
        loop.runUntilIdle();
    }
    void TearDown() override
    {
        // Background work reports back to the loop, which is a member of this fixture, so it has
        // to finish before the loop is detached and destroyed.
        settle();
        // A fake's callbacks point at an object local to one test, so they must not stay installed
        // for the next.
        thumbs::runner() = saved;
        MainLoop::setMain(nullptr);
    }
    VirtualLoop loop;
    int drawn = 0;
    ThemeRendering::Request lastRequest;
    ThemeRenderer renderer;

    // The image is empty both before an answer and after an answer of nothing, and done tells the
    // two apart.
    struct Answer {
        bool done = false;
        std::optional<Image> image;
    };
    // The coroutine keeps a reference to the answer and may finish much later, so the answer has
    // to outlive the request. The theme is copied, which lets callers pass a temporary.
    void ask(Answer& answer, OverlayTheme theme)
    {
        spawn([this, &answer, theme]() -> Task<void> {
            answer.image = co_await thumbs::request(renderer, theme, defaults, "");
            answer.done = true;
        });
    }
    // Initialised when the fixture is built, before a test can install a fake, so it holds the
    // runner that was there first.
    thumbs::Runner saved = thumbs::runner();
};

} // namespace

TEST(ThumbnailKey, NamesTheLookTheOptionsAndOnlyACustomPicturesPath)
{
    struct Case {
        const char* what;
        OverlayTheme theme;
        OverlayOptions options;
        std::string path;
        std::string key;
    };
    OverlayOptions other{true, false, true, 5, 1};
    OverlayOptions leadOnly = defaults;
    leadOnly.leadMinutes = 10;
    // The first and the last row differ in path and lead time yet expect the same key. The path
    // enters a key only with a custom background, and otherwise its place between the bars stays
    // empty.
    const Case cases[] = {
        {"an empty style key: the id", themeWith("ocean", ""), defaults, "/p.jpg", "ocean|false|true|true|1||nowidgets"},
        {"the style key", themeWith("ocean", "ocean{\"a\":1}"), other, "/p.jpg", "ocean{\"a\":1}|true|false|true|5||nowidgets"},
        {"a custom picture keeps its path", themeWith("mine", "mine{}", ThemeBackground::Custom{}), defaults, "/p.jpg",
         "mine{}|false|true|true|1|/p.jpg|nowidgets"},
        {"the lead time is no part of it", themeWith("ocean", ""), leadOnly, "", "ocean|false|true|true|1||nowidgets"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbs::key(c.theme, c.options, c.path), c.key) << c.what;
    EXPECT_EQ(thumbs::digest("abc"), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_TRUE(thumbs::isDigest("ba7816bf8f01cfea414140de5dae2223"));
    // A digest becomes a file name, so the check refuses anything but 32 lowercase hex digits. The
    // samples are a path, the uppercase form, 31 digits and an empty text.
    for (std::string_view bad : {"../x", "BA7816BF8F01CFEA414140DE5DAE2223", "ba7816bf8f01cfea414140de5dae222", ""})
        EXPECT_FALSE(thumbs::isDigest(bad)) << bad;
}

TEST_F(ThumbnailTest, TheDiskCacheWinsOverTheShippedSetWhichServesOnlyItsOwnDigests)
{
    std::string shipped = folder("shipped");
    std::string key = thumbs::key(themeWith("ocean", ""), defaults, "");
    std::string d = thumbs::digest(key);
    ASSERT_TRUE(solid(0.2).writePng(shipped + "/" + d + ".png"));
    ASSERT_TRUE(solid(0.4).writePng(shipped + "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png"));
    // The index leads from a theme's id to a digest, which is how standIn finds the lake picture.
    // A lookup by key goes through the key's own digest instead.
    std::ofstream(shipped + "/index.json") << "{\"ocean\": \"" << d << "\", \"lake\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"}";
    thumbs::useShippedFolder(shipped);

    thumbs::startCold(true);
    auto fromShipped = thumbs::cached(key);
    ASSERT_TRUE(fromShipped);
    EXPECT_NEAR(fromShipped->pixel(0, 0).red, 0.2, 0.01);
    EXPECT_FALSE(thumbs::cached(thumbs::key(themeWith("ocean", ""), {true, true, true, 1, 1}, "")))
        << "other options: another digest, which nothing has";
    ASSERT_TRUE(thumbs::standIn("lake"));
    EXPECT_NEAR(thumbs::standIn("lake")->pixel(0, 0).red, 0.4, 0.01);

    // Starting cold again keeps the picture found above from being answered out of memory. It also
    // changes the cache folder, so the user's file can only be written afterwards.
    thumbs::startCold(true);
    // The comma expression creates the folder first and then yields the path, since the write
    // needs an existing folder.
    ASSERT_TRUE(solid(0.6).writePng((fs::create_directories(thumbs::versionFolder()), thumbs::versionFolder() + "/" + d + ".png")));
    EXPECT_NEAR(thumbs::cached(key)->pixel(0, 0).red, 0.6, 0.01) << "the user's own file wins";

    thumbs::startCold(false);
    EXPECT_FALSE(thumbs::cached(key)) << "a cold start without the shipped set";
    EXPECT_FALSE(thumbs::standIn("lake"));
    EXPECT_TRUE(thumbs::root().starts_with(folders::temporary() + "/ovra-thumbs-"));
}

TEST_F(ThumbnailTest, TheMemoryCacheEmptiesWholeAtItsLimit)
{
    OverlayTheme theme = themeWith("ocean", "");
    std::string first = thumbs::key(theme, defaults, "");
    ASSERT_TRUE(thumbs::render(renderer, theme, defaults, first));
    // The write happens in the background. Without waiting, the file could appear after the
    // removal below and answer the last lookup from disk.
    settle();  // the file is written
    fs::remove(thumbs::versionFolder() + "/" + thumbs::digest(first) + ".png");
    EXPECT_TRUE(thumbs::cached(first)) << "still in memory";
    // Runs from 1 to 399, which together with the first entry makes 400. The key is passed in by
    // hand, so the distinct texts are what make the entries distinct.
    for (int i = 1; i < int(thumbs::memoryLimit); ++i)
        thumbs::render(renderer, theme, {false, true, true, i + 1, 1}, "key " + std::to_string(i));
    EXPECT_TRUE(thumbs::cached(first)) << "400 entries stay";
    // One entry more empties the whole cache rather than dropping a single old entry, and with its
    // file removed the first key has nowhere left to be found.
    thumbs::render(renderer, theme, defaults, "key 400");
    EXPECT_FALSE(thumbs::cached(first)) << "the 401st emptied the cache, and the file is gone";
}

TEST_F(ThumbnailTest, DrawingShowsTheSampleMeetingWithoutWidgetsAtThumbnailSize)
{
    auto image = thumbs::draw(renderer, themeWith("ocean", ""), defaults);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 432);
    EXPECT_EQ(image->pixelHeight(), 270);
    EXPECT_EQ(lastRequest.meeting.title, "Weekly design review");
    EXPECT_EQ(lastRequest.meeting.end - lastRequest.meeting.start, 1800s);
    // No tolerance is given, so the clock must read the same here as it did during the drawing.
    EXPECT_EQ(lastRequest.meeting.start, OvraClock::now() + 52s) << "dated at the drawing, not when the process began";
    EXPECT_FALSE(lastRequest.showsWidgets);
    EXPECT_FALSE(lastRequest.animate);
}

// Places pictures on both sides of the age limit: 6 days stays and 8 days goes. At 30 days one
// survives because its digest is wanted and the other because it isn't a picture.
TEST_F(ThumbnailTest, PruningKeepsThisVersionsWantedAndRecentPictures)
{
    std::string current = thumbs::versionFolder();
    fs::create_directories(current);
    fs::create_directories(thumbs::root() + "/0.0.1-old");
    // The age is set after the write, because writing would move the file's time back to now.
    auto make = [&](const std::string& name, std::chrono::hours age) {
        std::string path = current + "/" + name;
        std::ofstream(path) << "x";
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    };
    std::string kept = make("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.png", 24h * 30);
    std::string stale = make("cccccccccccccccccccccccccccccccc.png", 24h * 8);
    std::string recent = make("dddddddddddddddddddddddddddddddd.png", 24h * 6);
    std::string notPicture = make("notes.txt", 24h * 30);
    // The wanted set holds bare digests, without the .png of the file names.
    thumbs::removeOldVersions({"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"});
    settle();
    EXPECT_FALSE(fs::exists(thumbs::root() + "/0.0.1-old"));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(notPicture));
}

TEST_F(ThumbnailTest, ColdStartsRemoveEarlierOnesButNotAnotherProcesssWithoutFollowingLinks)
{
    std::string outside = folder("outside");
    std::ofstream(outside + "/keep.png") << "x";
    std::string link = folders::temporary() + "/ovra-thumbs-link";
    // Clears a link left by an interrupted run, because creating one over an existing name throws.
    fs::remove(link);
    fs::create_directory_symlink(outside, link);
    // This is the folder of the cold start in SetUp. It is created here by hand, as nothing has
    // been written to it yet, and its absence later would otherwise prove nothing.
    std::string earlier = thumbs::root();
    fs::create_directories(earlier + "/dev");
    // Another live process's cold cache stays; a gone one's goes.
    std::string others = folders::temporary() + "/ovra-thumbs-" + std::to_string(getppid()) + "-other";
    // The number is one below the largest signed 32-bit value, so no running process is expected
    // to have it.
    std::string gone = folders::temporary() + "/ovra-thumbs-2147483646-gone";
    fs::create_directories(others);
    fs::create_directories(gone);
    thumbs::startCold(false);
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_TRUE(fs::exists(others));
    EXPECT_FALSE(fs::exists(gone));
    fs::remove_all(others);
    // symlink_status looks at the link itself, so a link left behind would show even if its target
    // had vanished.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(outside + "/keep.png")) << "the link went, not what it points to";
}

namespace {

// Builds two jobs that differ only in their digest. The padding is blanks, which JSON allows
// before a value, so a style can grow to any size and stay readable. With 1 << 20 each style is
// just over 1 MiB, far more than a pipe usually buffers.
thumbs::Batch fakeBatch(const std::string& dir, std::size_t styleBytes = 10)
{
    thumbs::Batch batch{dir, {}};
    for (const char* d : {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"}) {
        thumbs::Job job;
        job.digest = d;
        job.id = "ocean";
        job.style = std::string(styleBytes, ' ') + "{}";
        batch.jobs.push_back(job);
    }
    return batch;
}

// The two lists run in parallel: images[i] tells whether digests[i] came with a picture.
struct Reported {
    std::vector<std::string> digests;
    std::vector<bool> images;
};

// The callback writes to a local, so this relies on runHelper making its last call before it
// returns.
Reported runFake(const char* script, const thumbs::Batch& batch, thumbs::HelperLimits limits = {})
{
    Reported r;
    thumbs::runHelper(batch, std::string(OVRA_TEST_DATA) + "/" + script, [&r](const std::string& d, std::optional<Image> image) {
        r.digests.push_back(d);
        r.images.push_back(bool(image));
    }, limits);
    return r;
}

} // namespace

TEST_F(ThumbnailTest, AChildThatNeverReadsIsStoppedAtTheLimitEvenWithABatchBiggerThanThePipe)
{
    std::string dir = folder("never");
    auto start = std::chrono::steady_clock::now();
    // With two jobs the limit is 300 + 2 * 100 = 500 ms. The lower bound below is 450 ms to leave
    // room for timer slack, and the upper one is wide enough for a busy machine.
    Reported r = runFake("never-reads.sh", fakeBatch(dir, 1 << 20), {300ms, 100ms});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.digests.empty());
    EXPECT_LT(took, 5s) << "the write never blocks past the limit";
    EXPECT_GE(took, 450ms) << "the limit is 300 ms plus 100 ms a job";
}

TEST_F(ThumbnailTest, AChildThatIsGoneBeforeTheWriteEndsNothingButItsBatch)
{
    // This test process doesn't ignore SIGPIPE: the helper must not let the write raise it.
    Reported r = runFake("exits-at-once.sh", fakeBatch(folder("gone"), 1 << 20));
    // A child that started and then died reports no job at all, unlike one that couldn't be
    // started, where each job is reported without a picture.
    EXPECT_TRUE(r.digests.empty());
}

TEST_F(ThumbnailTest, OnlyWholeLinesThatAreDigestsOfTheBatchOpenFiles)
{
    std::string dir = folder("lines");
    // Each digest has a real picture on disk, even the one outside the batch, so a digest missing
    // from the reports was refused and not merely unreadable.
    ASSERT_TRUE(solid(0.5).writePng(dir + "/0123456789abcdef0123456789abcdef.png"));
    ASSERT_TRUE(solid(0.5).writePng(dir + "/fedcba9876543210fedcba9876543210.png"));
    ASSERT_TRUE(solid(0.5).writePng(dir + "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png"));
    ASSERT_TRUE(solid(0.5).writePng(dir + "/../x.png"));
    Reported partial = runFake("partial-line.sh", fakeBatch(dir));
    EXPECT_EQ(partial.digests, std::vector<std::string>{"0123456789abcdef0123456789abcdef"}) << "a final partial line is dropped";
    Reported foreign = runFake("foreign-lines.sh", fakeBatch(dir));
    EXPECT_EQ(foreign.digests, std::vector<std::string>{"0123456789abcdef0123456789abcdef"})
        << "no path, no other batch's digest, each digest once";
    EXPECT_EQ(foreign.images, std::vector<bool>{true});
}

TEST_F(ThumbnailTest, WithoutAnExecutableOrWithAnUnstartableOneEveryJobGetsNothing)
{
    // Covers both ways of having no child: no path at all, and a path that can't be run. Each of
    // the two jobs must still be reported once.
    for (std::optional<std::string> exe : {std::optional<std::string>(), std::optional<std::string>("/nonexistent/ovra")}) {
        std::vector<std::string> seen;
        thumbs::runHelper(fakeBatch(folder("none")), exe, [&seen](const std::string& d, std::optional<Image> image) {
            EXPECT_FALSE(image);
            seen.push_back(d);
        });
        EXPECT_EQ(seen.size(), 2u);
    }
}

TEST(ThumbnailBatch, DecodesStrictlyAndRoundTrips)
{
    thumbs::Batch batch = fakeBatch("/tmp/x");
    // Moves two fields off the values fakeBatch leaves, so a field lost in encoding would break
    // the equality.
    batch.jobs[0].snoozeMinutes = 5;
    batch.jobs[0].ringCountdown = true;
    EXPECT_EQ(thumbs::decodeBatch(thumbs::encode(batch)), batch);
    // An unknown member is ignored and an empty job list is valid, so strictness applies to
    // missing members and wrong types.
    EXPECT_EQ(thumbs::decodeBatch(R"({"dir":"/d","jobs":[],"extra":1})"), (thumbs::Batch{"/d", {}}));
    // In order: no JSON, no dir, no jobs, a job without its path, a number where a boolean
    // belongs, and a fraction where a whole number belongs.
    const char* broken[] = {
        "not json",
        R"({"jobs":[]})",
        R"({"dir":"/d"})",
        R"({"dir":"/d","jobs":[{"digest":"a","id":"b","name":"c","tier":"d","style":"{}","ringCountdown":false,"showAttendees":true,"showCalendar":true,"snoozeMinutes":1}]})",
        R"({"dir":"/d","jobs":[{"digest":"a","id":"b","name":"c","tier":"d","style":"{}","ringCountdown":0,"showAttendees":true,"showCalendar":true,"snoozeMinutes":1,"path":""}]})",
        R"({"dir":"/d","jobs":[{"digest":"a","id":"b","name":"c","tier":"d","style":"{}","ringCountdown":false,"showAttendees":true,"showCalendar":true,"snoozeMinutes":1.5,"path":""}]})",
    };
    for (const char* text : broken)
        EXPECT_FALSE(thumbs::decodeBatch(text)) << text;
}

namespace {

// A runner that draws nothing itself: it reports what the test says, records each batch, and may
// run something while "the child" runs.
struct FakeRunner {
    std::vector<thumbs::Batch> batches;
    std::vector<SystemTime> startedAt;
    // Taken out before it is called, so it runs during the first batch only, even when a later
    // batch follows.
    std::function<void()> whileRunning;
    bool fail = false;
    // Matched against a job's id in run, so tests fill it with theme ids such as ocean.
    std::set<std::string> draws;  // digests that get a picture

    // The callbacks keep pointers to this object and the loop, so both must live as long as a
    // batch may run. The path is never started, because run is replaced too.
    void install(VirtualLoop& loop)
    {
        thumbs::runner().executable = [] { return std::optional<std::string>("/ovra"); };
        thumbs::runner().run = [this, &loop](const thumbs::Batch& b, const std::optional<std::string>&, const thumbs::HelperDone& done) {
            batches.push_back(b);
            startedAt.push_back(loop.now());
            if (auto during = std::exchange(whileRunning, nullptr))
                during();
            // Thrown after the batch was recorded, so a failed launch still counts as an attempt.
            if (fail)
                throw std::runtime_error("couldn't start");
            // A job outside the set gets no call at all, which leaves it to the requesting side to
            // answer its waiters when the batch ends.
            for (const thumbs::Job& j : b.jobs)
                if (draws.count(j.id))
                    done(j.digest, solid(0.5));
        };
    }
};

// The style key begins with the id, which is the condition for handing a theme to the child rather
// than drawing it here.
OverlayTheme stored(std::string id) { return themeWith(id, id + "{}"); }


} // namespace

TEST_F(ThumbnailTest, RequestsCloseTogetherShareOneJobAndOneBatch)
{
    FakeRunner fake;
    fake.draws = {"ocean"};
    fake.install(loop);
    Answer a, b, c;
    ask(a, stored("ocean"));
    ask(b, stored("ocean"));
    // The request at 30 ms doesn't restart the gathering: the batch still leaves at 50 ms, counted
    // from the first request.
    loop.advance(30ms);
    ask(c, stored("lake"));
    loop.runUntilIdle();
    EXPECT_FALSE(a.done) << "gathering for 0.05 s";
    loop.advance(20ms);
    loop.runUntilIdle();
    ASSERT_EQ(fake.batches.size(), 1u);
    EXPECT_EQ(fake.batches[0].jobs.size(), 2u) << "one job per key";
    EXPECT_EQ(fake.batches[0].dir, thumbs::versionFolder());
    ASSERT_TRUE(a.done && b.done && c.done);
    ASSERT_TRUE(a.image && b.image);
    EXPECT_EQ(*a.image, *b.image);
    EXPECT_FALSE(c.image) << "not drawn: answered with nothing at the batch end";
    EXPECT_TRUE(thumbs::cached(thumbs::key(stored("ocean"), defaults, ""))) << "the result stays in memory";
    EXPECT_EQ(drawn, 0) << "nothing drawn in this process";
}

TEST_F(ThumbnailTest, DuringABatchTheSameKeyWaitsForItAndANewKeyForTheNextBatch)
{
    FakeRunner fake;
    fake.draws = {"ocean", "lake"};
    fake.install(loop);
    Answer first, again, next;
    // Runs while the batch is under way, when its jobs are already fixed. The ocean request can
    // join the running job, but lake has to wait for a batch of its own.
    fake.whileRunning = [&] {
        ask(again, stored("ocean"));
        ask(next, stored("lake"));
    };
    ask(first, stored("ocean"));
    loop.advance(50ms);
    loop.runUntilIdle();
    ASSERT_TRUE(first.done && again.done);
    EXPECT_TRUE(first.image && again.image);
    EXPECT_EQ(fake.batches.size(), 1u);
    EXPECT_FALSE(next.done);
    // The fake takes no virtual time, so the first batch starts and ends at this same instant and
    // the second is due exactly 50 ms later.
    SystemTime ended = loop.now();
    loop.advance(50ms);
    loop.runUntilIdle();
    ASSERT_EQ(fake.batches.size(), 2u);
    EXPECT_EQ(fake.startedAt[1] - ended, 50ms) << "the next batch gathers after the running one ends";
    ASSERT_EQ(fake.batches[1].jobs.size(), 1u);
    EXPECT_EQ(fake.batches[1].jobs[0].id, "lake");
    EXPECT_TRUE(next.done && next.image);
}

TEST_F(ThumbnailTest, EveryWaiterIsAnsweredWhenTheLaunchFailsOrThereIsNoExecutable)
{
    FakeRunner fake;
    fake.fail = true;
    fake.install(loop);
    Answer a;
    ask(a, stored("ocean"));
    loop.advance(50ms);
    loop.runUntilIdle();
    EXPECT_TRUE(a.done && !a.image);

    // Brings back the real run function and takes away only the executable, so this half goes
    // through the helper's own handling of a missing path.
    thumbs::runner() = saved;
    thumbs::runner().executable = [] { return std::optional<std::string>(); };
    Answer b;
    ask(b, stored("lake"));
    loop.advance(50ms);
    loop.runUntilIdle();
    EXPECT_TRUE(b.done && !b.image);
    Answer c;
    ask(c, stored("lake"));
    loop.advance(50ms);
    loop.runUntilIdle();
    EXPECT_TRUE(c.done) << "nothing negative is remembered: a new job, answered again";
}

TEST_F(ThumbnailTest, AThemeTheChildCantRebuildIsDrawnHereAtOnce)
{
    FakeRunner fake;
    fake.install(loop);
    Answer a;
    ask(a, themeWith("ocean", ""));
    // Checked before the loop has moved, so the answer must have come within the call to ask.
    EXPECT_TRUE(a.done && a.image) << "without suspending";
    Answer b;
    ask(b, themeWith("ocean", "other{}"));
    EXPECT_TRUE(b.done && b.image);
    // Twice the gathering time, so a batch started by mistake would have been recorded by now.
    loop.advance(100ms);
    loop.runUntilIdle();
    EXPECT_TRUE(fake.batches.empty());
    EXPECT_EQ(drawn, 2);
}

TEST_F(ThumbnailTest, AWarmUpThatFindsEverythingCachedStartsNoBatchButStillPrunes)
{
    FakeRunner fake;
    fake.install(loop);
    // The cache is cold, so each theme is missing and is drawn once in this process, which fills
    // the cache for the warm-up below.
    thumbs::renderMissing(renderer);
    settle();
    int drawnBefore = drawn;
    EXPECT_EQ(drawnBefore, int(OverlayTheme::all().size()));
    // Created only after the first pass has settled, so its removal can be credited to prewarm.
    std::string old = thumbs::root() + "/0.0.1-old";
    fs::create_directories(old);
    thumbs::prewarm(renderer);
    // Virtual time has to pass before the warm-up acts, and settle then waits in real time for the
    // deletion in the background.
    loop.advance(100ms);
    settle();
    EXPECT_TRUE(fake.batches.empty());
    EXPECT_FALSE(fs::exists(old));

    thumbs::startCold(false);
    thumbs::prewarm(renderer);
    loop.advance(50ms);
    loop.runUntilIdle();
    ASSERT_EQ(fake.batches.size(), 1u) << "the warm-up's requests share one batch";
    // Counts by the rule that decides who draws: a style key that isn't empty and begins with the
    // id goes to the child. Themes that fail it are drawn here and don't show up in the batch.
    std::size_t rebuildable = 0;
    for (const OverlayTheme& t : OverlayTheme::all())
        rebuildable += !t.styleKey.empty() && t.styleKey.starts_with(t.id);
    EXPECT_EQ(fake.batches[0].jobs.size(), rebuildable);
}
