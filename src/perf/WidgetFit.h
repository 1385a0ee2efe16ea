#pragma once

#include "platform/Geometry.h"
#include "themes/WidgetSpot.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// `--clickprobe widgetfit`: two boards designed on one page, carried to six screen sizes and
// arranged there, checked against the widget pages' layout rules. Draws nothing.
namespace WidgetFit {

inline constexpr Size designPage{1512, 982};

// A board row: a widget of the kind with its box's top-left corner at (x, y) on the design page,
// `tiles` grid steps wide.
struct Row {
    WidgetKind kind;
    double x = 0, y = 0;
    int tiles = 1;
};

const std::vector<Row>& homeRows();
const std::vector<Row>& widgetsRows();
// The page sizes checked, the design page first.
const std::vector<Size>& pageSizes();

// The board's spots on the design page: each row's starter spot on the grid, re-expressed for its box.
std::vector<WidgetSpot> board(const std::vector<Row>& rows);

// The home page's clock and agenda on a page: what arranged widgets keep clear of.
Rect centreZone(Size page);

// One page of one board: its problems in order, the arranged boxes and whether it passes (every
// problem tolerated, that is ending in "(kept)").
struct PageResult {
    std::vector<std::string> problems;
    std::vector<Rect> boxes;
    bool passes = true;
};
// The problems of widgets as they were arranged on a page, in order: off page, off grid, on the
// centre zone (kept when no free place exists), on an earlier widget.
PageResult judge(const std::vector<WidgetSpot>& arranged, Size page, std::optional<Rect> zone);
// The board carried from the design page to `page` and arranged there, judged; on the design page
// itself an arrangement that moved anything is a problem too.
PageResult checkPage(const std::vector<WidgetSpot>& board, Size page, std::optional<Rect> zone);
// "1280x800 home: OK  (24,24) (1100,24)".
std::string pageLine(Size page, const std::string& name, const PageResult& result);

// One carry of the home board to 1280 × 800 and its arrangement there, around the centre zone.
std::vector<WidgetSpot> crowdedArrangement(const std::vector<WidgetSpot>& home);

// Prints the twelve page lines, the timing line and the verdict; returns whether every page passed.
bool widgetFit(std::FILE* out = stdout);
// The same with other boards (both designed on the design page).
bool widgetFit(const std::vector<WidgetSpot>& home, const std::vector<WidgetSpot>& widgets, std::FILE* out);

} // namespace WidgetFit

} // namespace ovra
