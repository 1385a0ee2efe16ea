/*
 * Checks that two widget boards can be arranged on a range of page sizes without leaving the page
 * or the grid or covering each other, and times the arrangement. For each page, checkPage carries
 * a board over from the design page, lets WidgetsLayer::arrange place it and has judge list the
 * problems. The home board must also keep off a zone in the middle of the page; the widgets board
 * has no such zone. One failing page fails the run, but the remaining pages are still checked and
 * printed.
 */
#include "perf/WidgetFit.h"

#include "platform/Printf.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetScreen.h"
#include "widgets/WidgetView.h"
#include "widgets/WidgetsLayer.h"

#include <chrono>
#include <cmath>

namespace ovra::WidgetFit {

namespace {

constexpr int timingRounds = 200;
constexpr double zoneWidth = 560, zoneHeight = 466;
// Counted in grid steps, not points: an edge 0.005 of a step off passes, 0.02 fails.
constexpr double offGridTolerance = 0.01;
constexpr Size crowdedPage{1280, 800};

bool inside(Rect inner, Rect outer)
{
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

bool overlaps(Rect a, Rect b)
{
    return !a.intersected(b).isEmpty();
}

// Turns an edge into a number of pitches from the first grid line and tests whether it is whole.
// What the side leaves over after whole pitches is split between both ends: a side of 105 with a
// pitch of 10 would shift the lines by 2.5.
bool offGrid(double edge, double side)
{
    double steps = (edge - WidgetsLayer::gridInset - std::fmod(side, WidgetsLayer::pitch) / 2) / WidgetsLayer::pitch;
    return std::abs(steps - std::round(steps)) > offGridTolerance;
}

// The design page skips the adaptation, so any difference checkPage finds there comes from the
// arrangement.
std::vector<WidgetSpot> carried(const std::vector<WidgetSpot>& board, Size page)
{
    if (page == designPage)
        return board;
    return WidgetGrid::adapted(board, designPage, page);
}

void print(std::FILE* out, const std::string& line)
{
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
}

} // namespace

const std::vector<Row>& homeRows()
{
    using enum WidgetKind;
    static const std::vector<Row> rows{
        {Music, 24, 24, 5}, {Bluetooth, 1100, 24, 5}, {Weather, 24, 700, 4}, {System, 1180, 760, 4}};
    return rows;
}

const std::vector<Row>& widgetsRows()
{
    using enum WidgetKind;
    static const std::vector<Row> rows{{Music, 40, 40, 8},      {Bluetooth, 700, 40, 6}, {Weather, 1200, 40, 4},
                                       {Reminders, 40, 400, 6}, {System, 560, 400, 4},   {Time, 900, 400, 7},
                                       {Day, 40, 700, 10}};
    return rows;
}

const std::vector<Size>& pageSizes()
{
    static const std::vector<Size> sizes{designPage, {1280, 800}, {1440, 900}, {1920, 1080}, {2560, 1440}, {3440, 1440}};
    return sizes;
}

std::vector<WidgetSpot> board(const std::vector<Row>& rows)
{
    std::vector<WidgetSpot> spots;
    spots.reserve(rows.size());
    for (const Row& row : rows) {
        WidgetSpot s = WidgetGrid::onGrid(TileGrid::starter(row.kind, WidgetScreen::Home));
        // Five tiles span five steps less one gutter. The width is set before the natural size is
        // asked for, so that size is taken from the spot with its new width.
        s.w = row.tiles * WidgetGrid::step - WidgetGrid::gutter;
        Size size = s.h ? Size{*s.w, *s.h} : WidgetView::natural(s);
        spots.push_back(TileGrid::spot(s, Rect{{row.x, row.y}, size}, designPage));
    }
    return spots;
}

// Centred across the page and in its height less 40: on 1280 × 800 it starts at x = 640 − 280 =
// 360 and y = 380 − 233 = 147.
Rect centreZone(Size page)
{
    return {page.width / 2 - zoneWidth / 2, (page.height - 40) / 2 - zoneHeight / 2, zoneWidth, zoneHeight};
}

// Problems begin with the widget's index. Each box is compared only with the boxes before it, so
// an overlapping pair is reported once, under the later index.
PageResult judge(const std::vector<WidgetSpot>& arranged, Size page, std::optional<Rect> zone)
{
    PageResult result;
    // The same clear zone as the arrangement keeps, so the check and the layer cannot disagree.
    std::optional<Rect> clear = WidgetsLayer::clearZone(zone);
    // The negative inset widens the page, so a box may stick out by the tolerance.
    Rect bounds = Rect{0, 0, page.width, page.height}.insetBy(-WidgetsLayer::pageTolerance, -WidgetsLayer::pageTolerance);
    result.boxes.reserve(arranged.size());
    for (std::size_t i = 0; i < arranged.size(); ++i) {
        Rect box = WidgetsLayer::frame(arranged[i], page);
        std::string n = std::to_string(i);
        if (!inside(box, bounds))
            result.problems.push_back(n + " off page");
        if (offGrid(box.x, page.width) || offGrid(box.y, page.height))
            result.problems.push_back(n + " off grid");
        // Shrunk so that a slight overlap within the tolerance isn't reported.
        Rect shrunk = box.insetBy(WidgetsLayer::overlapTolerance, WidgetsLayer::overlapTolerance);
        if (clear && overlaps(shrunk, *clear)) {
            // Looks for a free place clear of the zone and the boxes judged so far. If there is
            // one, covering the zone is a failure; if not, the widget had to stay.
            std::vector<Rect> taken{*clear};
            taken.insert(taken.end(), result.boxes.begin(), result.boxes.end());
            bool room = WidgetsLayer::nearestFree(box, page, taken).has_value();
            result.problems.push_back(n + (room ? " on clock" : " no room (kept)"));
        }
        for (std::size_t j = 0; j < result.boxes.size(); ++j)
            if (overlaps(result.boxes[j], shrunk))
                result.problems.push_back(n + " on " + std::to_string(j));
        result.boxes.push_back(box);
    }
    // "2 no room (kept)" alone still passes, while "2 on 0" fails the page.
    for (const std::string& p : result.problems)
        if (!p.ends_with("(kept)"))
            result.passes = false;
    return result;
}

PageResult checkPage(const std::vector<WidgetSpot>& board, Size page, std::optional<Rect> zone)
{
    std::vector<WidgetSpot> arranged = WidgetsLayer::arrange(carried(board, page), page, zone);
    PageResult result = judge(arranged, page, zone);
    // A board must come through unchanged on the page it was designed for, even if the moved
    // version would have no other problem.
    if (page == designPage && arranged != board) {
        result.problems.push_back("moved on its own page");
        result.passes = false;
    }
    return result;
}

// Numbers are cut to whole points, so a box at 24.9 prints as 24. The boxes are listed even when
// there are problems.
std::string pageLine(Size page, const std::string& name, const PageResult& result)
{
    std::string line = std::to_string(int(page.width)) + "x" + std::to_string(int(page.height)) + " " + name + ": ";
    if (result.problems.empty())
        line += "OK";
    for (std::size_t i = 0; i < result.problems.size(); ++i)
        line += (i ? ", " : "") + result.problems[i];
    line += " ";
    for (const Rect& box : result.boxes)
        line += " (" + std::to_string(int(box.x)) + "," + std::to_string(int(box.y)) + ")";
    return line;
}

std::vector<WidgetSpot> crowdedArrangement(const std::vector<WidgetSpot>& home)
{
    return WidgetsLayer::arrange(WidgetGrid::adapted(home, designPage, crowdedPage), crowdedPage, centreZone(crowdedPage));
}

bool widgetFit(const std::vector<WidgetSpot>& home, const std::vector<WidgetSpot>& widgets, std::FILE* out)
{
    bool pass = true;
    for (Size page : pageSizes()) {
        PageResult h = checkPage(home, page, centreZone(page));
        print(out, pageLine(page, "home", h));
        PageResult w = checkPage(widgets, page, std::nullopt);
        print(out, pageLine(page, "widgets", w));
        // Updated only after both boards are judged and printed, so an earlier failure doesn't
        // hide later lines.
        pass = pass && h.passes && w.passes;
    }
    auto start = std::chrono::steady_clock::now();
    std::size_t placed = 0;
    for (int i = 0; i < timingRounds; ++i)
        placed += crowdedArrangement(home).size();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    (void)placed;
    // Total seconds become milliseconds a round: 0.1 s over 200 rounds prints 0.500 ms. The time
    // is only reported and doesn't affect the result.
    print(out, formatted("arrange (crowded 1280\u00d7800 Up next): %.3f ms", elapsed.count() * 1000 / timingRounds));
    print(out, pass ? "widgetfit: all OK" : "widgetfit: FAILED");
    std::fflush(out);
    return pass;
}

bool widgetFit(std::FILE* out)
{
    return widgetFit(board(homeRows()), board(widgetsRows()), out);
}

} // namespace ovra::WidgetFit
