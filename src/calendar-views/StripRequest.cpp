/*
 * Writes a command out for the trace and compares two commands, in both cases reading just the
 * field that the command's kind uses.
 */
#include "calendar-views/StripRequest.h"

#include <ctime>
#include <string>

namespace ovra {

std::string StripRequest::describe() const
{
    switch (kind) {
    case Kind::Today:
        return "today";
    case Kind::Page:
        return "page(" + std::to_string(count) + ")";
    case Kind::Show: {
        std::time_t t = std::chrono::system_clock::to_time_t(date);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[40];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
        return std::string("show(") + text + ")";
    }
    }
    return {};
}

bool StripRequest::operator==(const StripRequest& other) const
{
    // The token counts for every kind: two Today commands with tokens 4 and 5 differ, so the
    // repeat is noticed.
    if (kind != other.kind || token != other.token)
        return false;
    if (kind == Kind::Show)
        return date == other.date;
    if (kind == Kind::Page)
        return count == other.count;
    return true;
}

} // namespace ovra
