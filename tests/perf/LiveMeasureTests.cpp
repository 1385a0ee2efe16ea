/*
 * Runs LiveMeasure against small shell scripts that take the place of the measuring child, and
 * checks what comes back: the report as text, a timed-out or skipped answer, or nothing. Fake
 * writes the script and records how it was called, quick sets short time limits, and leftReports
 * and alive look for files and processes left behind. Successive runs share one script path and
 * one record, so a test writes its script before it calls run. The last test uses the formatter
 * and decoder directly, with no child.
 */
#include "perf/LiveMeasure.h"

#include "platform/Files.h"
#include "platform/DecodeError.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

const std::string goodReport = R"({"machine": "8-core test CPU", "refreshHz": 60, "tier": "x", "date": "d",
  "results": [{"scene": "overlay · my-aaaa1111", "minFPS": 71.4, "avgFPS": 88.6, "worstGapMs": 31.25,
    "framesOver75": 3, "mainP99Ms": 4.04, "gpuP99Ms": 1.234, "minEffectScale": 0.5, "lastEffectScale": 0.75,
    "minContentFPS": 40, "slowestLayer": "rain", "failures": ["lowest 71 fps"], "extra": 1}]})";

const std::string goodText =
    "Measured live on this computer (8-core test CPU, 60 Hz screen), playing the overlay for real:\n"
    "- Overlay with the pointer moving and clicking: lowest 71 fps (average 89), worst frame gap 31.2 ms, 3 frames "
    "slower than 75 fps, main thread p99 4.0 ms, GPU p99 1.23 ms, effect render scale lowest 0.50, ended at 0.75 of "
    "high-density pixels; slowest animated layer rain at 40 fps. FAILS: lowest 71 fps.\n"
    "An entry-level laptop has less headroom than most computers: if the lowest fps is under about 100 here, treat it "
    "as tight.";

struct Fake {
    // In this process's own home: the suite runs the tests side by side.
    std::string folder = folders::ensure(std::string(std::getenv("HOME")) + "/live-measure");
    std::string script = folder + "/child.sh";
    // Exists only if a script has run since the last call of with, so its absence shows that no
    // child started.
    std::string seen = folder + "/seen";

    // A stand-in for the `--perf` child: notes its arguments and standard input, then runs `body`.
    std::string with(const std::string& body)
    {
        files::remove(seen);
        // printf repeats its format for each argument, so the record reads
        // --perf|--theme|id|--out|path| and then the target of the shell's descriptor 0. The
        // report path is the fifth argument, which the bodies use as $5.
        files::writeAtomically(script,
                               "#!/bin/sh\nprintf '%s|' \"$@\" > '" + seen + "'\nreadlink /proc/$$/fd/0 >> '" + seen +
                                   "'\n" + body + "\n",
                               0700);
        return script;
    }
};

LiveMeasure::Setup quick(const std::string& executable)
{
    return {.executable = executable, .deadline = 400ms, .termGrace = 300ms};
}

std::vector<std::string> leftReports()
{
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folders::temporary()))
        if (entry.path().filename().string().starts_with("ovra-measure-"))
            left.push_back(entry.path().string());
    return left;
}

// Running, not a zombie waiting for whoever inherited it.
bool alive(const std::string& pidFile)
{
    auto pid = files::read(pidFile);
    if (!pid || pid->empty())
        return false;
    auto stat = files::read("/proc/" + std::to_string(std::stoi(*pid)) + "/stat");
    if (!stat)
        return false;
    // The command name stands in parentheses and may hold a closing one itself, so the last one is
    // the mark to count from. In "1234 (sleep) S 1" it is at index 11 and the state letter at 13.
    auto close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

} // namespace

TEST(LiveMeasure, TheChildsReportBecomesTheAnswerAndEveryOtherEndingGivesNothing)
{
    Fake fake;
    // Blanks after a JSON value are legal, so the padded report would still parse and its size
    // alone is the reason to refuse it.
    std::string big(LiveMeasure::maxReportBytes + 1, ' ');
    files::writeAtomically(fake.folder + "/big", goodReport + big);
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::string> answer;
    };
    // The quoted 'END' keeps the shell from expanding anything inside the JSON. The report with a
    // key missing has no refreshHz.
    const Case cases[] = {
        {"a report", "cat > \"$5\" <<'END'\n" + goodReport + "\nEND", goodText},
        {"nothing written", "exit 0", std::nullopt},
        {"not JSON", "echo '{oops' > \"$5\"", std::nullopt},
        {"a required key missing", "echo '{\"machine\":\"m\",\"results\":[]}' > \"$5\"", std::nullopt},
        {"a crash after writing half", "printf '{\"machine\":' > \"$5\"; kill -SEGV $$", std::nullopt},
        {"the file swapped for a link", "rm \"$5\"; ln -s '" + fake.folder + "/big' \"$5\"", std::nullopt},
        {"over a MiB", "cat '" + fake.folder + "/big' > \"$5\"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LiveMeasure::run("my-aaaa1111", quick(fake.with(c.body))), c.answer) << c.what;
        auto seen = files::read(fake.seen).value_or("");
        EXPECT_TRUE(seen.starts_with("--perf|--theme|my-aaaa1111|--out|" + folders::temporary() + "/ovra-measure-"))
            << c.what << ": " << seen;
        EXPECT_TRUE(seen.ends_with(".json|/dev/null\n")) << c.what << ": standard input is the null device: " << seen;
        EXPECT_EQ(leftReports(), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(LiveMeasure::run("midnight", quick(fake.folder + "/no-such-program")), std::nullopt);
    EXPECT_EQ(leftReports(), std::vector<std::string>{});
}

TEST(LiveMeasure, AnIDThatCouldReadAsAFlagStartsNothing)
{
    Fake fake;
    std::string child = fake.with("exit 0");
    // A hyphen or underscore is refused as the first character but accepted further in, as
    // my-a1b2c3d4 and Z_9 show below. The length ends at 64: 64 letters pass and 65 fail.
    const std::string refused[] = {"--selftest-themes", "-x", "", "_mine", "a b", "my theme", "théme", "a/b",
                                   std::string(65, 'a')};
    for (const std::string& id : refused) {
        EXPECT_FALSE(LiveMeasure::isPlainThemeID(id)) << id;
        EXPECT_EQ(LiveMeasure::run(id, quick(child)), std::nullopt) << id;
        EXPECT_FALSE(files::read(fake.seen)) << id << " started the child";
    }
    for (const std::string& id : {std::string("midnight"), std::string("my-a1b2c3d4"), std::string("Z_9"), std::string(64, 'a')})
        EXPECT_TRUE(LiveMeasure::isPlainThemeID(id)) << id;
}

TEST(LiveMeasure, AChildPastTheDeadlineIsEndedWithWhatItStarted)
{
    Fake fake;
    std::string grandchild = fake.folder + "/grandchild";
    // An ignored signal stays ignored in the programs a shell starts, so the background sleep
    // outlasts SIGTERM as well.
    files::remove(grandchild);
    // Ignores SIGTERM, so only the SIGKILL after the grace ends it; its own child goes too.
    std::string child = fake.with("trap '' TERM\nsleep 300 & echo $! > '" + grandchild + "'\nwhile :; do sleep 0.05; done");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(LiveMeasure::run("midnight", quick(child)), LiveMeasure::timedOut);
    auto took = std::chrono::steady_clock::now() - started;
    // The deadline and the grace add up to 400 + 300 = 700 ms; the bound sits 50 ms lower as
    // slack. A shorter time would mean the grace was cut short.
    EXPECT_GE(took, 650ms);
    EXPECT_LT(took, 3s);
    // alive also answers false when no number was written, so without this a child that never ran
    // would pass the check below.
    EXPECT_TRUE(files::read(grandchild)) << "the child ran";
    // The end of a killed process isn't immediate, so it gets up to 50 x 20 ms = 1 s to go.
    for (int i = 0; i < 50 && alive(grandchild); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(alive(grandchild));
    EXPECT_EQ(leftReports(), std::vector<std::string>{});
}

TEST(LiveMeasure, AMeasurementRunningElsewhereMakesOthersSkip)
{
    Fake fake;
    std::string slow = fake.with("sleep 1; cat > \"$5\" <<'END'\n" + goodReport + "\nEND");
    // The deadline is no part of this test: room enough for a busy machine.
    auto roomy = [](const std::string& executable) {
        LiveMeasure::Setup setup = quick(executable);
        setup.deadline = 20s;
        return setup;
    };

    // In this process: the second call answers at once while the first runs.
    auto first = std::async(std::launch::async, [&] { return LiveMeasure::run("midnight", roomy(slow)); });
    // Lets the first run get under way. Its script sleeps for 1 s, so about 700 ms of that remain
    // when the second call comes.
    std::this_thread::sleep_for(300ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(LiveMeasure::run("midnight", roomy(slow)), LiveMeasure::skipped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "not after the first's second of work";
    EXPECT_EQ(first.get(), goodText);

    // Another process (the app beside the connector) holding the user's lock.
    int other = ::open((folders::temporary() + "/live-measure.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // An flock belongs to the open file description, so a lock taken through a separate open
    // conflicts even inside one process and can stand for another program's.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(LiveMeasure::run("midnight", roomy(slow)), LiveMeasure::skipped);
    ::close(other);
    // Closing the descriptor released the lock. The test doesn't delete the file, so a lock file
    // that merely exists must not make run skip.
    EXPECT_EQ(LiveMeasure::run("midnight", roomy(slow)), goodText);
}

TEST(LiveMeasure, TheTextNamesEachSceneAndWhatItHeld)
{
    LiveMeasure::Report report;
    report.machine = "m";
    report.refreshHz = 120;
    report.lowPowerMode = true;
    // The verdict comes from the failures list and not from the frame rate: the third scene holds
    // at 1 fps because its list is empty. In the second, minContentFPS has no layer name and
    // minEffectScale no last scale, and the text leaves both out.
    report.results = {
        {.scene = "overlay · midnight", .minFPS = 118, .avgFPS = 119.5, .worstGapMs = 9.96, .framesOver75 = 0, .mainP99Ms = 2},
        {.scene = "last seconds · midnight", .minFPS = 90, .avgFPS = 100, .worstGapMs = 12, .framesOver75 = 1,
         .minContentFPS = 30, .mainP99Ms = 3, .minEffectScale = 0.5, .failures = {"a", "b"}},
        {.scene = "something else", .minFPS = 1, .avgFPS = 2, .worstGapMs = 3, .framesOver75 = 4, .mainP99Ms = 5},
    };
    EXPECT_EQ(LiveMeasure::text(report),
              "Measured live on this computer (m, 120 Hz screen), playing the overlay for real:\n"
              "- Overlay with the pointer moving and clicking: lowest 118 fps (average 120), worst frame gap 10.0 ms, 0 "
              "frames slower than 75 fps, main thread p99 2.0 ms. Holds 75 fps.\n"
              "- Last seconds before the start: lowest 90 fps (average 100), worst frame gap 12.0 ms, 1 frames slower "
              "than 75 fps, main thread p99 3.0 ms. FAILS: a; b.\n"
              "- something else: lowest 1 fps (average 2), worst frame gap 3.0 ms, 4 frames slower than 75 fps, main "
              "thread p99 5.0 ms. Holds 75 fps.\n"
              "The power-saver profile is on, which holds animations to 60 fps; these numbers run low.\n"
              "An entry-level laptop has less headroom than most computers: if the lowest fps is under about 100 here, "
              "treat it as tight.");

    // In order: a number given as a string, a scene without its measurements, a flag given as a
    // number, and a list where an object belongs.
    const char* malformed[] = {
        R"({"machine":"m","refreshHz":"60","results":[]})",
        R"({"machine":"m","refreshHz":60,"results":[{"scene":"s"}]})",
        R"({"machine":"m","refreshHz":60,"lowPowerMode":1,"results":[]})",
        R"([1])",
    };
    for (const char* text : malformed)
        EXPECT_THROW(LiveMeasure::Report::decode(text), json::DecodeError) << text;
    EXPECT_FALSE(LiveMeasure::Report::decode(R"({"machine":"m","refreshHz":60,"lowPowerMode":null,"results":[]})").lowPowerMode);
}
