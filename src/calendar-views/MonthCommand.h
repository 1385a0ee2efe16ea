#pragma once

#include "platform/MainLoop.h"
#include "ui/views/State.h"

#include <optional>

namespace ovra {

// The month the page shows in month mode, and the month it came to rest on. Only the month pager,
// the title and the Today button observe it, so a month step redraws those and not the page.
class MonthCommand : public Observable {
public:
    explicit MonthCommand(SystemTime month) : month(this, month), settled(this, std::nullopt) {}
    // Any time within the shown month.
    Published<SystemTime> month;
    // Any time within the month the page stayed on for a moment: its neighbours are built then.
    Published<std::optional<SystemTime>> settled;
};

} // namespace ovra
