/*
 * Gathers the card's options from the stored settings, replacing missing or mistyped values with
 * usable ones. The lead time comes from the scheduler's own reader, so the card and the scheduler
 * agree on it.
 */
#include "themes/OverlayOptions.h"

#include "calendar/Scheduler.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ovra {

namespace {

// A stored number as an integer, cut towards zero; 0 when absent or not a number.
long long integerOf(const Settings& settings, const char* key)
{
    auto value = settings.value(key);
    if (!value || !value->is_number())
        return 0;
    double number = value->get<double>();
    if (!std::isfinite(number))
        return 0;
    // Clamped before the cast because converting an out-of-range double to an integer is
    // undefined; it also lets the caller narrow to int without loss.
    number = std::clamp(number, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    return (long long)std::trunc(number);
}

} // namespace

OverlayOptions OverlayOptions::current()
{
    const Settings& settings = Settings::standard();
    OverlayOptions options;
    auto style = settings.value("countdownStyle");
    options.ringCountdown = style && style->is_string() && style->get<std::string>() == "ring";
    options.showAttendees = settings.boolean("showAttendees", true);
    options.showCalendar = settings.boolean("showCalendar", true);
    long long snooze = integerOf(settings, "snoozeMinutes");
    // Absent, zero and negative values all become 1, while 2.9 becomes 2.
    options.snoozeMinutes = snooze < 2 ? 1 : int(snooze);
    options.leadMinutes = Scheduler::leadMinutes(settings);
    return options;
}

} // namespace ovra
