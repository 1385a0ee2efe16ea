#pragma once
#include "platform/MainLoop.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ovra {

// A date formatter of the user's locale (ICU), made once and reused.
class DateFormatter {
public:
    struct Impl;
    explicit DateFormatter(std::unique_ptr<Impl> impl);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    std::string format(SystemTime time) const;
    // The ICU pattern in use (a localized template resolves to one).
    std::string pattern() const;

private:
    std::unique_ptr<Impl> impl_;
    mutable std::mutex mutex_;
};

// The one place where dates, times and small numbers become display text, in the user's current
// locale and time zone. Formatters are built on first use and kept for the process.
namespace DateFormats {

std::mutex& lock();

const DateFormatter& timeOnly();             // short time style
const DateFormatter& weekdayDayMonth();      // template "EEE d MMM"
const DateFormatter& wideWeekdayDayMonth();  // template "EEEE d MMMM"
const DateFormatter& monthYear();            // template "MMMM yyyy"
const DateFormatter& dayMonth();             // template "d MMM"
const DateFormatter& shortWeekday();         // template "EEE"

std::string time(SystemTime date);
// Short time in the zone with that identifier (e.g. "Asia/Tokyo").
std::string time(SystemTime date, const std::string& zone);
std::string dateTime(SystemTime date);
// Start, " – ", end, both as short times.
std::string range(SystemTime start, SystemTime end);
// "Today", "Tomorrow", "Yesterday", else the weekday, day and month.
std::string day(SystemTime date);
std::string day(SystemTime date, SystemTime now);
// The first and the last day an interval covers (its end minus one second).
std::string week(SystemTime start, SystemTime end);
std::string month(SystemTime date);
std::string weekday(SystemTime date);
std::string longDay(SystemTime date);
// The date relative to now in full words ("in 5 minutes", "2 hours ago").
std::string relative(SystemTime date);
// The number in words ("five"); the digits when the locale has no words for it.
std::string spelled(long long number);
// The locale's best pattern for a skeleton ("jmm", "EEEEMMMMd"); the same object for the same skeleton.
const DateFormatter& skeleton(const std::string& skeleton);
// A formatter of exactly this pattern, in the zone when one is given; the same object for the same
// pattern and zone.
const DateFormatter& fixed(const std::string& pattern, const std::optional<std::string>& zone = std::nullopt);

} // namespace DateFormats
} // namespace ovra
