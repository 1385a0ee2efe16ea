#pragma once

#include "platform/Color.h"
#include "platform/FontWeight.h"
#include "ui/Font.h"

#include <optional>
#include <string>

namespace ovra {

struct Meeting;
struct OverlayTheme;

// The looks the calendar views share.
namespace CalendarLook {

// The meeting's calendar colour, or the theme's accent when it has none that reads as "#RRGGBB".
Color meetingColor(const Meeting& meeting, const OverlayTheme& theme);
Color calendarColor(const std::optional<std::string>& text, const OverlayTheme& theme);
// Words: the system font in the theme's design.
Font words(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);
// Day numbers and clock times: the theme's countdown design, digits of equal width.
Font digits(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);
// Secondary text: the theme's text at 0.55.
Color secondary(const OverlayTheme& theme);

} // namespace CalendarLook
} // namespace ovra
