/*
 * Runs the widget's tier choice over a fixed table of style, box and typing, and reports one row.
 * The first case whose tier differs ends the row with a text naming that case, so later cases go
 * unreported until it passes.
 */
#include "capture/checks/SpotifyChecks.h"

#include "music/SpotifyWidgetView.h"

#include <optional>

namespace ovra::SpotifyChecks {

namespace {

using Tier = SpotifyWidgetView::Tier;

enum class Typing { No, Yes };

// One input and the tier it must give; an empty `box` means the widget was never given a size.
struct TierCase {
    const char* style;
    std::optional<Size> box;
    Typing typing;
    Tier tier;
};

const char* nameOf(Tier tier)
{
    switch (tier) {
    case Tier::Row: return "row";
    case Tier::Stack: return "stack";
    case Tier::Hero: return "hero";
    case Tier::Split: return "split";
    }
    // Reached only by a value outside the four tiers.
    return "?";
}

std::string describe(const TierCase& c)
{
    std::string box = c.box ? std::to_string(int(c.box->width)) + " x " + std::to_string(int(c.box->height)) : "no box";
    return std::string(c.style) + ", " + box + (c.typing == Typing::Yes ? ", typing" : "");
}

} // namespace

CheckRows layout()
{
    return {{"spotify: layout follows the box", [] {
                 const TierCase cases[] = {
                     {"bar", std::nullopt, Typing::No, Tier::Stack},   {"vinyl", std::nullopt, Typing::No, Tier::Hero},
                     {"bar", Size{340, 100}, Typing::No, Tier::Row},   {"bar", Size{340, 260}, Typing::No, Tier::Stack},
                     {"bar", Size{340, 520}, Typing::No, Tier::Hero},  {"bar", Size{340, 520}, Typing::Yes, Tier::Stack},
                     {"vinyl", Size{340, 320}, Typing::No, Tier::Stack}, {"card", Size{640, 360}, Typing::No, Tier::Split},
                 };
                 // The box can overrule the style: vinyl without a box is a hero, but at 340 x 320
                 // a stack. Typing turns the 340 x 520 bar from hero to stack.
                 for (const TierCase& c : cases) {
                     Tier tier = SpotifyWidgetView::tier(c.style, c.box, c.typing == Typing::Yes);
                     if (tier != c.tier)
                         return seen(false, describe(c) + ": " + nameOf(tier) + ", not " + nameOf(c.tier));
                 }
                 return seen(true);
             }}};
}

} // namespace ovra::SpotifyChecks
