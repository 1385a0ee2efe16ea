/*
 * Lists the draggable handles a style shows on a 24 × 16 grid and writes a moved handle back into
 * a copy of that style. The id built on the way out is what ties the two directions together: its
 * prefix tells the kind, and the rest is a part's raw value or a widget's index. Widget spots are
 * kept as fractions of the area, so they are scaled up for a handle and down again on commit.
 * Committing does not snap, so the point should have gone through snap() first.
 */
#include "theme-editing/GridSnap.h"

#include "themes/Scene.h"

#include <charconv>
#include <cmath>

namespace ovra {

namespace {

const char* symbolOf(CardPart part)
{
    switch (part) {
    case CardPart::Countdown: return "timer";
    case CardPart::Title: return "textformat";
    case CardPart::Details: return "text.alignleft";
    case CardPart::Buttons: return "button.horizontal";
    case CardPart::StillOn: return "arrow.uturn.backward";
    case CardPart::Hints: return "keyboard";
    }
    return "";
}

constexpr std::string_view blockPrefix = "block:";
constexpr std::string_view widgetPrefix = "widget:";

// The whole text as a decimal integer, nothing else.
std::optional<long> decimal(std::string_view text)
{
    // from_chars stops at the first character it can't use, so "3x" is caught by the end check. A
    // minus sign is accepted, which is why commit() also tests for an index below zero.
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

double GridSnap::snap(double value, double limit)
{
    if (!std::isfinite(value))
        return 0;
    // 5.25 becomes 10.5, rounds to 11 and gives 5.5; 5.2 becomes 10.4, rounds to 10 and gives 5.
    double snapped = std::round(value * 2) / 2;  // std::round rounds halves away from zero
    if (snapped <= 0)
        return 0;
    return snapped > limit ? limit : snapped;
}

GridSnap::Cell GridSnap::snap(double x, double y, double width, double height)
{
    // Written as negated comparisons so that a NaN size is turned away too.
    if (!(width > 0) || !(height > 0))
        return {};
    return {snap(x / width * columns, columns), snap(y / height * rows, rows)};
}

std::vector<GridSnap::Handle> GridSnap::handles(const ThemeStyle& style)
{
    std::vector<Handle> list;
    ThemeLayout layout = style.layout.value_or(ThemeLayout::Classic);
    if (layout == ThemeLayout::Grid) {
        const CardGrid& grid = style.grid ? *style.grid : CardGrid::starter();
        for (const CardBlock& block : grid.blocks)
            list.push_back({std::string(blockPrefix) + std::string(rawValue(block.part)), symbolOf(block.part),
                            block.col, block.row});
    } else if (layout == ThemeLayout::Classic && style.placement) {
        list.push_back({"card", "rectangle.inset.filled", style.placement->col, style.placement->row});
    }
    if (style.scene)
        for (std::size_t i = 0; i < style.scene->widgets.size(); ++i) {
            const WidgetSpot& spot = style.scene->widgets[i];
            list.push_back({std::string(widgetPrefix) + std::to_string(i), "square.grid.2x2", spot.x * columns,
                            spot.y * rows});
        }
    return list;
}

ThemeStyle GridSnap::commit(ThemeStyle style, const std::string& id, double col, double row)
{
    std::string_view name = id;
    if (name == "card") {
        if (style.placement) {
            style.placement->col = col;
            style.placement->row = row;
        }
    } else if (name.starts_with(blockPrefix)) {
        if (auto part = fromRawValue<CardPart>(name.substr(blockPrefix.size()))) {
            // Without a stored grid the whole starter grid is copied and stored, so the first move
            // keeps the other blocks as well.
            CardGrid grid = style.grid ? *style.grid : CardGrid::starter();
            for (CardBlock& block : grid.blocks)
                if (block.part == *part) {
                    block.col = col;
                    block.row = row;
                    break;
                }
            style.grid = std::move(grid);
        }
    } else if (name.starts_with(widgetPrefix)) {
        auto index = decimal(name.substr(widgetPrefix.size()));
        if (style.scene && index && *index >= 0 && std::size_t(*index) < style.scene->widgets.size()) {
            WidgetSpot& spot = style.scene->widgets[std::size_t(*index)];
            // Column 6 is stored as 6 / 24 = 0.25.
            spot.x = col / columns;
            spot.y = row / rows;
        }
    }
    return style;
}

} // namespace ovra
