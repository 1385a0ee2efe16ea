/*
 * Keeps one map from theme layout to card-building function, which install fills and find reads.
 */
#include "overlay/CardLayouts.h"

#include <map>

namespace ovra {

namespace {
std::map<ThemeLayout, CardLayouts::Make>& registry()
{
    static std::map<ThemeLayout, CardLayouts::Make> layouts;
    return layouts;
}
} // namespace

void CardLayouts::install(ThemeLayout layout, Make make)
{
    // Classic is ignored; installing another layout twice keeps the later function.
    if (layout != ThemeLayout::Classic)
        registry()[layout] = std::move(make);
}

const CardLayouts::Make* CardLayouts::find(ThemeLayout layout)
{
    auto it = registry().find(layout);
    // The pointer survives the adding of other layouts, but not clear().
    return it == registry().end() ? nullptr : &it->second;
}

void CardLayouts::clear() { registry().clear(); }

} // namespace ovra
