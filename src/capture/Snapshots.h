#pragma once

#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

class Image;

// `--snapshot`: the gallery of the application's own screens, drawn from fixed sample data into a
// folder, one "Wrote {file}" line on standard output per file written. Main thread, in a tool run
// (the settings it changes are the run's copy, and it puts them back).
namespace Snapshots {

// The menu-bar icons, the menu's pages, the settings and appearance pages, the overlay through its
// countdown, click ripples and every theme's card without and with the ring. Creates the folder.
void render(const std::string& folder);
// The themed controls and popup lists, one sheet per theme.
void renderPopups(const std::string& folder);
// The board widget's gallery and its note sheets opening and typed into, with the sheet checks.
void renderBoard(const std::string& folder);

// The parts of the board step, for its tests. The note sheets opened, typed into and changed from
// outside in "midnight" and "paper", with three check lines per theme. `around`, when given, makes
// what the sheet window shows over the theme background out of the board widget (a test puts a
// view beside it that follows the board).
void renderBoardSheets(const std::string& folder, const std::function<View(View widget)>& around = {});
// Whether both pictures exist, have the same size and hold the same pixels in the band of rows from
// `from` to `to` (fractions of the height, truncated to whole rows, counted from the top).
bool sameRows(const std::optional<Image>& a, const std::optional<Image>& b, double from, double to);

} // namespace Snapshots

} // namespace ovra
