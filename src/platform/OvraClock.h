#pragma once

#include "platform/MainLoop.h"

#include <optional>

namespace ovra {

// The application's notion of now. Everything that shows or animates time reads it; captures, the
// recorder, previews and the performance suite set it. Main thread only.
namespace OvraClock {

// When set, the application time, whatever the system clock says.
inline std::optional<SystemTime> override;
// Seconds added to the reference time while override is unset.
inline double offset = 0;

// Application time for a reference time (the system time, or a per-frame timeline's frame date).
SystemTime at(SystemTime reference);
// Application time now.
SystemTime now();
// An application-time instant as system time (to schedule a redraw at an edge).
SystemTime toSystem(SystemTime applicationTime);

} // namespace OvraClock

} // namespace ovra
