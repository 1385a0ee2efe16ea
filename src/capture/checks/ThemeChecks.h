#pragma once

#include "capture/checks/CheckRow.h"
#include "platform/MainLoop.h"

namespace ovra {

// The theme subsystem held to its promises: built-in themes through files and links, refusals,
// hostile values, the size limit, the custom library, theme rules and the palette.
namespace ThemeChecks {

// Each built-in theme's file and link round trip, designed themes first.
CheckRows roundTrips();
// Malformed, newer, foreign and oversized input refused; hostile values cleaned.
CheckRows refusals();
// Adding, renaming with unique names and deleting custom themes, in the standard settings.
CheckRows library();
// Calendar rules before time-of-day rules, on the day of `now`; sets `theme` to "midnight".
CheckRows rules(SystemTime now);
// Five colours of the Lo-fi picture; no row when the picture isn't shipped.
CheckRows palette();

} // namespace ThemeChecks

} // namespace ovra
