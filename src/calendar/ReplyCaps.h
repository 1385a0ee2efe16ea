#pragma once

#include <cstddef>

namespace ovra {

// The largest replies the calendar services may send; anything longer is cut off as an error.
// A page of up to 250 events with their descriptions and HTML bodies.
inline constexpr size_t calendarPageMaxBytes = size_t(16) << 20;
// Tokens, the signed-in address, one calendar's record, an edited event.
inline constexpr size_t accountReplyMaxBytes = size_t(256) << 10;

} // namespace ovra
