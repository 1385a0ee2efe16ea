/*
 * Writes trace lines through one static logger, made on the first call, each stamped with the
 * media clock.
 */
#include "calendar-views/NavTrace.h"

#include "platform/Log.h"
#include "ui/FrameClock.h"

#include <cstdio>
#include <string>

namespace ovra {

void NavTrace::log(std::string_view message)
{
    static const Log trace("navtrace");
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", mediaTime());
    trace.info("{} {}", std::string(time), std::string(message));
}

} // namespace ovra
