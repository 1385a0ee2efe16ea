#include "calendar-views/NavTrace.h"

#include "platform/Log.h"
#include "ui/FrameClock.h"

#include <cstdio>

namespace ovra::NavTrace {

std::string line(double mediaSeconds, const std::string& message)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", mediaSeconds);
    return std::string(stamp) + " " + message;
}

void log(const std::string& message)
{
    static const Log trace("navtrace");
    trace.info("{}", line(mediaTime(), message));
}

} // namespace ovra::NavTrace
