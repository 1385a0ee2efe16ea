#pragma once

#include "platform/Color.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace ovra {

// A process-wide memo in front of Color::fromHex for calendar colours; callable from any thread.
namespace CalendarColors {
std::optional<Color> color(std::optional<std::string_view> text);
// How many texts the memo holds now (for tests).
std::size_t memoSize();
} // namespace CalendarColors

} // namespace ovra
