/*
 * Converts board screens to and from their stored names.
 */
#include "widgets/WidgetScreen.h"

#include <array>

namespace ovra {

namespace {
// Name lookup searches this list, so a new screen must be added here and given its own name in
// rawValue.
constexpr std::array<WidgetScreen, 2> screens{WidgetScreen::Widgets, WidgetScreen::Home};
} // namespace

std::string_view rawValue(WidgetScreen s) { return s == WidgetScreen::Home ? "home" : "widgets"; }

std::optional<WidgetScreen> widgetScreenNamed(std::string_view s)
{
    for (WidgetScreen screen : screens)
        if (rawValue(screen) == s)
            return screen;
    return std::nullopt;
}

std::span<const WidgetScreen> allWidgetScreens() { return screens; }

} // namespace ovra
