#pragma once

#include "platform/Color.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

struct OverlayTheme;
struct OvraMenuItem;
class ScrollController;

// The board's small controls, shared by the task rail, the rows, the filter bar and the note views.

// A column header 32 high: leading view, the title (17 semibold) with its detail (11.5, fainter,
// gives way first), a spacer, the trailing view.
View BoardHeader(const OverlayTheme& theme, std::string title, std::optional<std::string> detail, View leading,
                 View trailing);

// A round symbol face; lit (accent) when `on`.
View BoardIcon(const OverlayTheme& theme, std::string symbol, bool on, double size);

// One case of a sort order, for the sort menu.
struct SortCase {
    std::string raw;
    std::string title;
    std::string icon;
};
// The case whose raw value is `raw`, else the fallback (the index into `cases`).
std::size_t sortCurrent(const std::string& raw, const std::vector<SortCase>& cases, std::size_t fallback);
// "Sort by", then one row per case, the current one checked; picking writes its raw value.
std::vector<OvraMenuItem> sortItems(Binding<std::string> raw, const std::vector<SortCase>& cases, std::size_t fallback);
// The sort menu button, its tooltip "Sort: " and the current case's title.
View SortButton(const OverlayTheme& theme, Binding<std::string> raw, std::vector<SortCase> cases, std::size_t fallback);

// Up to `limit` label chips and a "+n" chip, as many as fit; in the least room one squeezed chip.
View LabelChips(const OverlayTheme& theme, std::vector<std::string> names, int limit);

// A vertical scroll view without indicators when live; else the content from the top, clipped.
View BoardScroll(bool live, View content, std::shared_ptr<ScrollController> controller = {});

// The fill and border of a board text field.
struct BoardFieldColors {
    Color fill;
    Color border;
};
BoardFieldColors boardFieldColors(const OverlayTheme& theme, bool active, const std::string& color);
// A text field's chrome: 36 high (or growing from 16 + 2 × 10 when `open`) on a rounded plate.
View BoardField(View content, const OverlayTheme& theme, bool active, const std::string& color, bool open);

// A placeholder behind the content while `show` holds; clicks go through it.
View BoardPrompt(View content, std::string text, bool show, const OverlayTheme& theme, bool top);

// The dragged id a drop of these texts carries onto `id`, or none when it is to be refused.
std::optional<std::string> reorderDrop(const std::vector<std::string>& payloads, const std::string& id);
// While `on`: the content can be dragged (its id as plain text) and takes drops of another id,
// calling move(dragged, id).
View BoardReorder(View content, std::string id, bool on,
                  std::function<void(const std::string& dragged, const std::string& target)> move);

// A context menu of `items` on secondary clicks, only when live.
View BoardMenu(View content, bool live, const OverlayTheme& theme, std::function<std::vector<OvraMenuItem>()> items);

} // namespace ovra
