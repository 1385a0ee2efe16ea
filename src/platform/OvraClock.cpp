/*
 * Turns system time into application time by adding offset, unless override fixes it.
 */
#include "platform/OvraClock.h"

namespace ovra::OvraClock {

namespace {
Duration offsetDuration() { return std::chrono::duration_cast<Duration>(Seconds(offset)); }
} // namespace

SystemTime at(SystemTime reference)
{
    if (override)
        return *override;
    return reference + std::chrono::duration_cast<SystemTime::duration>(offsetDuration());
}

SystemTime now() { return at(systemNow()); }

SystemTime toSystem(SystemTime applicationTime)
{
    // Undoes the offset alone and ignores override: with offset 5, 12:00:05 gives 12:00:00.
    return applicationTime - std::chrono::duration_cast<SystemTime::duration>(offsetDuration());
}

} // namespace ovra::OvraClock
