/*
 * Checks the widget layout rules in two ways: judge is given hand-made boxes on one page, and the
 * full fit run is read through the lines it prints. Boxes are turned into widget spots, judged,
 * and compared both for the problems named and for the verdict, since one kind of problem is
 * listed without failing the page. The full run is tried with the real boards, which must pass,
 * and with a doubled widget, which must fail.
 */
#include "perf/WidgetFit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

namespace ovra {
namespace {

using WidgetFit::judge;

// A widget whose box is exactly `box` on `page` (its own width and height, leading, size 1).
WidgetSpot boxed(Rect box, Size page, WidgetKind kind = WidgetKind::Weather)
{
    // A spot stores its corner as fractions of the page but its size in points: x = 88 on a page
    // 1280 wide becomes 0.06875. Judging turns it back, and the tests expect the same box again.
    WidgetSpot s(kind, box.x / page.width, box.y / page.height);
    s.w = box.width;
    s.h = box.height;
    return s;
}

// Runs a printing function against an in-memory stream and splits the text into lines. The stream
// is closed before the buffer is read, and the buffer is copied into the string stream before it
// is freed.
std::vector<std::string> linesOf(const std::function<bool(std::FILE*)>& run, bool* passed = nullptr)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    bool ok = run(out);
    std::fclose(out);
    if (passed)
        *passed = ok;
    std::vector<std::string> lines;
    std::istringstream in(std::string(buffer, size));
    std::free(buffer);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(WidgetFit, ProblemsOfAnArrangedPage)
{
    const Size page{1280, 800};  // grid lines from 8 on both axes; centre zone (360, 147, 560 × 466)
    const Rect zone = WidgetFit::centreZone(page);
    struct Case {
        const char* what;
        std::vector<Rect> boxes;
        std::optional<Rect> zone;
        std::vector<std::string> problems;
        // Kept apart from problems because a widget with no room anywhere is named and the page
        // still passes.
        bool passes;
    };
    // The corners on the grid are 8 + 80k, such as 88, 168 and 1208. Right edges decide several
    // cases: 1208 + 144 = 1352 is off a page 1280 wide, 1128 + 152.5 = 1280.5 is still allowed,
    // and 168 + 184 = 352 is 8 short of the zone at 360 but inside its margin. Two boxes meeting
    // at 88 + 160 = 248 don't overlap. A number in a problem is the widget's index.
    const std::vector<Case> cases{
        {"on the grid, on the page, clear of the zone", {{88, 88, 144, 144}}, zone, {}, true},
        {"two points off the grid", {{90, 88, 144, 144}}, zone, {"0 off grid"}, false},
        {"past the right edge", {{1208, 88, 144, 144}}, zone, {"0 off page"}, false},
        {"half a point past the edge is still on it", {{1128, 8, 152.5, 144}}, zone, {}, true},
        {"on the clock with room elsewhere", {{408, 248, 144, 144}}, zone, {"0 on clock"}, false},
        {"the zone's margin counts", {{168, 88, 184, 144}}, zone, {"0 on clock"}, false},
        {"on the clock with no room anywhere is kept", {{8, 8, 1264, 784}}, zone, {"0 no room (kept)"}, true},
        {"the widgets page has no zone", {{408, 248, 144, 144}}, std::nullopt, {}, true},
        {"touching edges don't overlap", {{88, 88, 160, 160}, {248, 88, 160, 160}}, std::nullopt, {}, true},
        {"every earlier widget overlapped, in order",
         {{88, 88, 304, 144}, {168, 88, 144, 144}, {248, 88, 144, 144}},
         std::nullopt,
         {"1 on 0", "2 on 0", "2 on 1"},
         false},
    };
    for (const Case& c : cases) {
        std::vector<WidgetSpot> spots;
        for (Rect b : c.boxes)
            spots.push_back(boxed(b, page));
        WidgetFit::PageResult r = judge(spots, page, c.zone);
        EXPECT_EQ(r.problems, c.problems) << c.what;
        EXPECT_EQ(r.passes, c.passes) << c.what;
        // Has to stop the test on a mismatch, as the loop below indexes both lists.
        ASSERT_EQ(r.boxes.size(), c.boxes.size()) << c.what;
        for (std::size_t i = 0; i < c.boxes.size(); ++i)
            EXPECT_EQ(r.boxes[i], c.boxes[i]) << c.what;
    }
}

TEST(WidgetFit, TheBoardsFitEverySizeAndPrintFourteenLines)
{
    bool passed = false;
    auto lines = linesOf([](std::FILE* out) { return WidgetFit::widgetFit(out); }, &passed);
    ASSERT_EQ(lines.size(), 14u);
    std::size_t i = 0;
    for (Size page : WidgetFit::pageSizes())
        for (const char* name : {"home", "widgets"}) {
            std::string prefix = std::to_string(int(page.width)) + "x" + std::to_string(int(page.height)) + " " + name + ": ";
            EXPECT_TRUE(lines[i].starts_with(prefix)) << lines[i];
            EXPECT_EQ(lines[i].find("moved"), std::string::npos) << lines[i];
            ++i;
        }
    EXPECT_TRUE(std::regex_match(lines[12], std::regex("arrange \\(crowded 1280\u00d7800 Up next\\): [0-9]+\\.[0-9]{3} ms")))
        << lines[12];
    EXPECT_EQ(lines[13], "widgetfit: all OK");
    EXPECT_TRUE(passed);
    // The home board on its own page, as built: the rows' corners on the design page's grid, which starts 44
    // and 19 points in.
    EXPECT_EQ(lines[0], "1512x982 home: OK  (44,19) (1084,19) (44,739) (1164,739)");
}

TEST(WidgetFit, ABoardMovedOnItsOwnPageFails)
{
    // Two widgets on one place: the arrangement moves the second even on the page they were made on.
    std::vector<WidgetSpot> home = WidgetFit::board(WidgetFit::homeRows());
    // A copy of the first widget has the same spot, so the two can't both stay where they are.
    home.push_back(home.front());
    bool passed = true;
    auto lines = linesOf([&](std::FILE* out) { return WidgetFit::widgetFit(home, WidgetFit::board(WidgetFit::widgetsRows()), out); },
                         &passed);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_TRUE(lines[0].starts_with("1512x982 home: ")) << lines[0];
    EXPECT_TRUE(lines[0].starts_with("1512x982 home: moved on its own page  (")) << lines[0];
    for (std::size_t i = 1; i < 12; ++i)
        EXPECT_EQ(lines[i].find("moved on its own page"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[13], "widgetfit: FAILED");
    EXPECT_FALSE(passed);
}

} // namespace
} // namespace ovra
