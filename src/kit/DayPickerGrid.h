#pragma once

#include "platform/MainLoop.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>

namespace ovra {

struct OverlayTheme;

// The month calendar of the date field: the month's title with arrows, the weekday initials, six
// weeks of days (the selected one filled, today ringed, days before `minimum`'s day disabled) and a
// "Today" button. A picked day (its start, as shown) goes to `onPick`; the month starts at `month`.
View DayPickerGrid(const OverlayTheme& theme, SystemTime selected, std::optional<SystemTime> minimum,
                   std::function<void(SystemTime)> onPick, SystemTime month);

} // namespace ovra
