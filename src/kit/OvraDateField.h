#pragma once

#include "kit/OvraPicker.h"
#include "platform/MainLoop.h"
#include "ui/views/State.h"
#include "ui/views/Forward.h"

#include <optional>
#include <vector>

namespace ovra {

struct OverlayTheme;

// A chip with the date that opens a month grid, and (with `showsTime`) a picker of the day's quarter
// hours beside it. Picking a day keeps the time of day, picking a time keeps the day; every change is
// raised to `minimum` when it would fall before it.
View OvraDateField(const OverlayTheme& theme, Binding<SystemTime> date, bool showsTime = true,
                   std::optional<SystemTime> minimum = std::nullopt);

// The instant `date` becomes when the day `day` is picked (its time of day kept, raised to the minimum).
SystemTime dateFieldPickingDay(SystemTime date, SystemTime day, std::optional<SystemTime> minimum);
// The instant `date` becomes when the time `minute` (of the day) is picked.
SystemTime dateFieldPickingMinute(SystemTime date, int minute, std::optional<SystemTime> minimum);
// The times offered for `date`: the quarter hours from the minimum's (when on the same day), and the
// current time of day wherever it falls, each labelled as the time it would store on that day.
std::vector<OvraOption<int>> dateFieldTimeOptions(SystemTime date, std::optional<SystemTime> minimum);

} // namespace ovra
