/*
 * Feeds small theme objects through ThemeStyle::lenient and compares what comes out with the
 * expected limits and defaults. Rows that look at one value build their own theme. The two
 * placement rows share a holder that the first one fills, so they must run in that order, while
 * the three grid rows read one block list built on first use. The text helpers only serve the
 * failure messages.
 */
#include "capture/checks/LayoutChecks.h"

#include "themes/ThemeStyle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace ovra::LayoutChecks {

namespace {

using json::Value;

std::string placementText(const CardPlacement& p)
{
    return "col " + std::to_string(p.col) + " row " + std::to_string(p.row) + " width " + std::to_string(p.width) +
           " scale " + std::to_string(p.scale) + " dx " + std::to_string(p.dx);
}

std::string partsText(const std::vector<CardPart>& parts)
{
    std::string out;
    for (CardPart p : parts)
        out += std::string(out.empty() ? "" : " ") + std::string(rawValue(p));
    return out;
}

// The grid theme of checks 6 to 8, read once: two title blocks and one of an unknown part.
const std::vector<CardBlock>& gridBlocks()
{
    // Built once on the first call and then kept, so the three grid rows judge the same result and
    // may run in any order.
    static const std::vector<CardBlock> blocks = [] {
        auto style = ThemeStyle::lenient(Value{
            {"layout", "grid"},
            {"grid",
             {{"blocks",
               Value::array({{{"part", "title"}, {"col", -3}, {"row", 30}, {"span", 99}, {"size", 0}},
                             {{"part", "title"}, {"col", 5}},
                             {{"part", "laser"}, {"col", 5}}})}}},
        });
        // A style, layout or grid that didn't decode becomes an empty list, which each of the grid
        // rows reports as a failure.
        return style && style->layout == ThemeLayout::Grid && style->grid ? style->grid->blocks : std::vector<CardBlock>{};
    }();
    return blocks;
}

std::optional<CardPlacement> clampedPlacement()
{
    auto style = ThemeStyle::lenient(Value{
        {"placement",
         {{"col", 99}, {"row", -4}, {"width", -5}, {"scale", 9}, {"dx", 40}, {"parts", Value::array({"hints", "bogus", "hints"})}}},
    });
    return style ? style->placement : std::nullopt;
}

} // namespace

CheckRows all()
{
    // The clamp row fills this holder and the row after it reads the same one; the copies in the
    // two lambdas keep it alive after all() returns. Run alone, the second row fails with "no
    // placement".
    auto placement = std::make_shared<std::optional<CardPlacement>>();
    return {
        {"layout: old styles decode unchanged",
         [] {
             auto s = ThemeStyle::lenient(Value{{"layout", "sky"}, {"leading", true}});
             return seen(s && !s->placement && !s->grid && s->layout == ThemeLayout::Sky);
         }},
        {"layout: unknown layout falls back to classic",
         [] {
             auto s = ThemeStyle::lenient(Value{{"layout", "hologram"}});
             return seen(!s || !s->layout);
         }},
        {"layout: placement clamped",
         [placement] {
             *placement = clampedPlacement();
             const auto& p = *placement;
             // Each field was sent past one limit: col 99 becomes 24, row -4 becomes 0, width -5
             // becomes 6, scale 9 becomes 1.3 and dx 40 becomes 8.
             return seen(p && p->col == 24 && p->row == 0 && p->width == 6 && p->scale == 1.3 && p->dx == 8,
                         p ? placementText(*p) : "no placement");
         }},
        {"layout: title and buttons always shown, parts deduplicated",
         [placement] {
             const auto& p = *placement;
             if (!p)
                 return seen(false, "no placement");
             auto has = [&](CardPart part) { return std::count(p->parts.begin(), p->parts.end(), part); };
             // The fixture names neither title nor buttons, so decoding has to add both, and its
             // two hints must shrink to one.
             return seen(has(CardPart::Title) > 0 && has(CardPart::Buttons) > 0 && has(CardPart::Hints) == 1,
                         partsText(p->parts));
         }},
        {"layout: unreadable placement left out, theme kept",
         [] {
             auto s = ThemeStyle::lenient(Value{{"accent", "#FF0000"}, {"placement", {{"anchor", "nowhere"}}}});
             // One bad field costs only its own group: the anchor voids the placement, but the
             // accent beside it must survive.
             return seen(s && s->accent == "#FF0000" && !s->placement);
         }},
        {"grid: duplicate blocks dropped, unknown parts skipped",
         [] {
             const auto& blocks = gridBlocks();
             auto titles = std::count_if(blocks.begin(), blocks.end(), [](const CardBlock& b) { return b.part == CardPart::Title; });
             return seen(!blocks.empty() && titles == 1, std::to_string(titles) + " title blocks");
         }},
        {"grid: blocks clamped",
         [] {
             const auto& blocks = gridBlocks();
             if (blocks.empty())
                 return seen(false, "no blocks");
             const CardBlock& b = blocks.front();
             // The first title block asked for col -3, row 30, span 99 and size 0. Its duplicate
             // has col 5, so a col of 0 also shows that the earlier of the two was kept.
             return seen(b.col == 0 && b.row == 16 && b.span == 24 && b.size == 0.6,
                         std::string(rawValue(b.part)) + " col " + std::to_string(b.col) + " row " + std::to_string(b.row) +
                             " span " + std::to_string(b.span) + " size " + std::to_string(b.size));
         }},
        {"grid: buttons added back",
         [] {
             const auto& blocks = gridBlocks();
             return seen(std::any_of(blocks.begin(), blocks.end(), [](const CardBlock& b) { return b.part == CardPart::Buttons; }));
         }},
    };
}

} // namespace ovra::LayoutChecks
