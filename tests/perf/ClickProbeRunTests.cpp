// The real executable's --clickprobe variants on a private Xvfb screen (llvmpipe), each in a home of
// its own with the theme setting stored there: the tool run's settings copy starts from it.
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// The result of one finished run. Status stays -1 until the child has been waited for. Error
// output is thrown away, so a failing run explains itself only through these lines.
struct Probed {
    int status = -1;
    std::vector<std::string> lines;

    // The pattern must cover a line from end to end, since regex_match ignores a match inside it;
    // callers therefore spell out leading spaces and end in ".*" or ".+" where the tail is free.
    long count(const std::regex& pattern) const
    {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, pattern); });
    }
    std::string all() const
    {
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }
};

class ClickProbeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/ovra-clickprobe-XXXXXX";
        home = ::mkdtemp(pattern);
        // An ofstream makes no folders, so without this one storeTheme would write nothing.
        files::makeFolders(home + "/.config/ovra", 0700);
    }
    void TearDown() override { files::remove(home); }

    void storeTheme(const std::string& id) const
    {
        // For "aurora" the file holds {"theme": "aurora"}; the id goes in unescaped, so it must
        // contain no quote or backslash. The stream is a temporary, closed at the end of the
        // statement, before a later probe starts.
        std::ofstream(home + "/.config/ovra/com.quillmore.ovra.json") << R"({"theme": ")" + id + R"("})";
    }

    // Runs `ovra --clickprobe arguments…` in `folder` (the home when empty) on the display (none:
    // without any display).
    Probed probe(const std::optional<std::string>& display, const std::vector<std::string>& arguments,
                 std::map<std::string, std::optional<std::string>> environment = {}, std::string folder = {})
    {
        ChildProcess::Options o;
        o.executable = "/bin/sh";
        // sh takes the first argument after the command string as $0 and the rest as "$@", so the
        // folder stays apart from the program's arguments and needs no quoting. exec puts the
        // program in the shell's place, which makes the awaited status its own; if cd fails, the
        // program does not run and the status is not zero.
        o.arguments = {"-c", "cd \"$0\" && exec \"$@\"", folder.empty() ? home : folder, OVRA_EXECUTABLE,
                       "--clickprobe"};
        o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
        // Written after the caller's entries, so the home, display and platform set here win. An
        // empty optional stands for a variable the child does not get, as DISPLAY in a run without
        // a display.
        environment["CFFIXED_USER_HOME"] = home;
        environment["DISPLAY"] = display;
        environment["QT_QPA_PLATFORM"] = std::nullopt;
        // A caller's value is kept. Otherwise the name is still entered, without a value, so that
        // a PROBE_PNG in the test run's own environment does not reach a plain run.
        environment["PROBE_PNG"] = environment.contains("PROBE_PNG") ? environment["PROBE_PNG"] : std::nullopt;
        o.environment = environment;
        o.pipeOutput = true;
        o.errorToNull = true;
        o.inputFromNull = true;
        o.timeLimit = 120s;
        o.limitSkipsWaitsForCpu = true;
        ChildProcess child(o);
        Probed p;
        // The output is read to its end before the wait: a child blocked on a full pipe would
        // never exit.
        while (auto line = child.readLine())
            p.lines.push_back(*line);
        p.status = child.wait();
        return p;
    }

    std::string home;
};

const std::regex gridRow("  y\\+[0-9]+:( [A-Za-z.]+){7}");

TEST_F(ClickProbeRun, WidgetFitNeedsNoDisplayAndIgnoresExtraArguments)
{
    Probed p = probe(std::nullopt, {"widgetfit", "menu", "aurora"});
    EXPECT_EQ(p.status, 0) << p.all();
    ASSERT_EQ(p.lines.size(), 14u) << p.all();
    EXPECT_EQ(p.lines.back(), "widgetfit: all OK");
}

TEST_F(ClickProbeRun, TheMeetingVariantReportsTheWindowAndTheGridsOfItsTheme)
{
    testing::Xvfb x({.screen = "1440x900x24", .timeLimit = 300s, .quiet = true});
    ASSERT_TRUE(x.started());
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::vector<std::string> arguments;
        std::string report;
        // A widget prints a heading and nine grid rows, so 4 widgets and the theme line make 1 +
        // 10 * 4 = 41 lines.
        long widgets;
    };
    const std::vector<Case> cases{
        {"no arguments, no setting", std::nullopt, {}, "theme midnight, window 1440x900, root ViewHost", 0},
        {"no arguments: the stored theme", "dashboard", {}, "theme dashboard, window 1440x900, root ViewHost", 4},
        {"a theme id, extra arguments ignored", std::nullopt, {"dashboard", "menu", "x"},
         "theme dashboard, window 1440x900, root ViewHost", 4},
        {"an id that names no theme is still named", "dashboard", {"no-such-theme"},
         "theme no-such-theme, window 1440x900, root ViewHost", 0},
    };
    for (const Case& c : cases) {
        // The cases share one home, so the setting of the case before must go. With no file there,
        // remove just returns false.
        std::filesystem::remove(home + "/.config/ovra/com.quillmore.ovra.json");
        if (c.stored)
            storeTheme(*c.stored);
        Probed p = probe(x.display(), c.arguments);
        EXPECT_EQ(p.status, 0) << c.what << "\n" << p.all();
        ASSERT_FALSE(p.lines.empty()) << c.what;
        EXPECT_EQ(p.lines.front(), c.report) << c.what;
        EXPECT_EQ(p.count(std::regex("widget [a-z]+ at \\([0-9.]+, [0-9.]+\\)")), c.widgets) << c.what << "\n" << p.all();
        EXPECT_EQ(p.count(gridRow), 9 * c.widgets) << c.what;
        EXPECT_EQ(p.lines.size(), std::size_t(1 + 10 * c.widgets)) << c.what << ": no page containers, no click\n" << p.all();
    }
    // The dashboard's trailing widgets: cells past the screen's bottom edge hit nothing.
    storeTheme("dashboard");
    Probed p = probe(x.display(), {});
    // Index 0 is the theme line and widget i starts at 1 + 10 * i, so index 31 heads the fourth
    // widget. Its anchor lies 0.75 * 900 = 675 down; the last row, 330 further, is at 1005, beyond
    // the height of 900.
    ASSERT_EQ(p.lines.size(), 41u);
    EXPECT_EQ(p.lines[31], "widget meetings at (0.955, 0.75)");
    EXPECT_EQ(p.lines.back(), "  y+330: nil nil nil nil nil nil nil");
}

TEST_F(ClickProbeRun, TheMenuVariantReachesTheRowsAndEditsOnHoldUnderACompositor)
{
    testing::Xvfb x({.screen = "1440x900x24", .timeLimit = 300s, .quiet = true});
    ASSERT_TRUE(x.started());
    // The windows at alpha 0.01 are blended by a compositing manager here; the synthetic events
    // reach them all the same.
    ChildProcess::Options c;
    c.executable = "/usr/bin/picom";
    c.arguments = {"--backend", "xrender", "--config", "/dev/null"};
    c.environment = {{"DISPLAY", x.display()}};
    c.outputToNull = true;
    c.errorToNull = true;
    // Declared after the server, so destroyed before it. Where the program is not installed the
    // pointer stays null and the test runs without compositing.
    std::unique_ptr<ChildProcess> compositor;
    if (std::filesystem::exists(c.executable))
        compositor = std::make_unique<ChildProcess>(c);
    storeTheme("aurora");
    Probed p = probe(x.display(), {"menu"});
    EXPECT_EQ(p.status, 0) << p.all();
    ASSERT_GT(p.lines.size(), 2u) << p.all();
    EXPECT_EQ(p.lines[0], "(menu)");
    EXPECT_EQ(p.lines[1], "theme aurora, window 1440x900, root ViewHost");
    for (const char* role : {"home", "backdrop", "widgets", "appearance", "editor"})
        EXPECT_EQ(p.count(std::regex(std::string("page ") + role + " frame \\(.*\\) hidden (true|false) flipped true super .+")), 1)
            << role << "\n" << p.all();
    EXPECT_EQ(p.count(std::regex("Widgets page row click: reached [^ ]+ at \\(146\\.[0-9]+, 740\\.0\\)")), 1) << p.all();
    EXPECT_EQ(p.count(std::regex("Up next row click: reached [^ ]+ at \\(146\\.[0-9]+, 740\\.0\\)")), 1) << p.all();
    // Three holds: one on Up next and two on Widgets page, the second of which also drags. A hold
    // prints this window line and then a verdict.
    EXPECT_EQ(p.count(std::regex("  (Up next|Widgets page): window 1440x900, widget at \\(0\\.060, 0\\.120\\) leading, pressing .*")), 3);
    EXPECT_EQ(p.count(std::regex("(Up next|Widgets page) hold: OK \\(editing true, lifted false, press clear, selected .*\\)")), 3)
        << p.all();
    EXPECT_EQ(p.count(std::regex("Widgets page hold and drag: moved 0\\.[0-9]{3} across")), 1) << p.all();
}

TEST_F(ClickProbeRun, TheThemeSwapKeepsTheHomeWidgetsDrawnAndWritesItsPictures)
{
    testing::Xvfb x({.screen = "1440x900x24", .timeLimit = 300s, .quiet = true});
    ASSERT_TRUE(x.started());
    const std::regex verdict("after picking aurora on Appearance: widgets drawn (0\\.[0-9]{2}|1\\.00) OK");

    Probed plain = probe(x.display(), {"themeswap"});
    EXPECT_EQ(plain.status, 0) << plain.all();
    ASSERT_EQ(plain.lines.size(), 3u) << plain.all();
    EXPECT_TRUE(std::regex_match(plain.lines[0], std::regex("before: widgets drawn 0\\.[0-9]{2}"))) << plain.lines[0];
    EXPECT_TRUE(plain.lines[1].starts_with("on Appearance (hidden there): widgets drawn ")) << plain.lines[1];
    EXPECT_TRUE(std::regex_match(plain.lines[2], verdict)) << plain.lines[2];
    // The pattern above also accepts 0.00, so a blank start has to be ruled out separately.
    EXPECT_NE(plain.lines[0], "before: widgets drawn 0.00") << "both widgets are drawn before the swap";

    std::string work = home + "/work";
    files::makeFolders(work, 0700);
    Probed pictured = probe(x.display(), {"themeswap", "midnight", "aurora", "ignored"}, {{"PROBE_PNG", "shot"}}, work);
    EXPECT_EQ(pictured.status, 0) << pictured.all();
    // The three lines of the plain run and ten timed ones, stamped at whole or half seconds.
    ASSERT_EQ(pictured.lines.size(), 13u) << pictured.all();
    EXPECT_EQ(pictured.count(std::regex("  \\+[0-9]\\.[05]s drawn [0-9.]+ layer opacity .* hidden (true|false) frame \\(.*\\) "
                                        "super .* sublayers [0-9]+ live (true|false)")),
              10)
        << pictured.all();
    EXPECT_TRUE(std::regex_match(pictured.lines.back(), verdict)) << pictured.lines.back();
    for (int i = 1; i <= 13; ++i)
        EXPECT_TRUE(std::filesystem::exists(work + "/shot-" + std::to_string(i) + ".png")) << i;
    EXPECT_FALSE(std::filesystem::exists(work + "/shot-14.png"));
    // The plain run worked in the home itself, so a picture written by it would be found here,
    // outside the work folder.
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
        if (e.path().extension() == ".png")
            EXPECT_TRUE(e.path().string().starts_with(work + "/")) << e.path() << ": only the pictured run writes pictures";
}

} // namespace
} // namespace ovra
