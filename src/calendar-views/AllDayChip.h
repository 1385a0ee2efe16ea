#pragma once

#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

namespace ovra {

// An all-day meeting's chip: its title on a wash of its calendar colour, with a bar of the full
// colour along the leading edge. Takes no clicks of its own.
struct AllDayChip {
    Meeting meeting;
    OverlayTheme theme;
    bool compact = false;

    View body() const;
};

} // namespace ovra
