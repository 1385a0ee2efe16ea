#include "board/BoardCalendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace ovra::BoardCalendar {

namespace {

std::atomic<int> zoneGeneration{0};

icu::Calendar& calendar()
{
    thread_local std::unique_ptr<icu::Calendar> cal;
    thread_local int generation = -1;
    if (!cal || generation != zoneGeneration.load()) {
        UErrorCode status = U_ZERO_ERROR;
        cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
        generation = zoneGeneration.load();
    }
    return *cal;
}

UDate toUDate(Date date)
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count()) / 1000.0;
}

Date fromUDate(UDate ms, Date original)
{
    // Keep the sub-millisecond part of the original instant.
    auto originalMs = std::chrono::floor<std::chrono::milliseconds>(original);
    auto remainder = original - originalMs;
    return Date(std::chrono::milliseconds((long long)std::llround(ms))) + remainder;
}

Date dayStart(Date date)
{
    icu::Calendar& cal = calendar();
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(toUDate(date), status);
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    UDate start = cal.getTime(status);
    return Date(std::chrono::milliseconds((long long)std::llround(start)));
}

// The days asked about lately, as the instants they span: a list of tasks asks of the same few
// days over and over, and each answer from the calendar costs a few thousand instructions.
struct KnownDays {
    struct Day {
        Date start, end;
    };
    static constexpr std::size_t capacity = 16;
    int generation = -1;
    std::array<Day, capacity> days{};
    std::size_t count = 0, next = 0;

    const Day* find(Date date) const
    {
        for (std::size_t i = 0; i < count; ++i)
            if (date >= days[i].start && date < days[i].end)
                return &days[i];
        return nullptr;
    }
    void add(Day day)
    {
        days[next] = day;
        next = (next + 1) % capacity;
        count = std::min(count + 1, capacity);
    }
};

} // namespace

Date startOfDay(Date date)
{
    thread_local KnownDays known;
    int generation = zoneGeneration.load();
    if (known.generation != generation) {
        known = {};
        known.generation = generation;
    }
    if (const KnownDays::Day* day = known.find(date))
        return day->start;
    Date start = dayStart(date);
    // A day lasts 23 to 25 hours, so 36 hours on lies inside the next one. The span is kept only
    // when its first and last instants both answer `start`: a midnight that comes twice (a zone
    // turning its clocks back at midnight) may start a day after instants that belong to it.
    Date end = dayStart(start + std::chrono::hours(36));
    if (start <= date && date < end && dayStart(end - std::chrono::milliseconds(1)) == start)
        known.add({start, end});
    return start;
}

Date addDays(Date date, int days)
{
    icu::Calendar& cal = calendar();
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(toUDate(date), status);
    cal.add(UCAL_DATE, days, status);
    return fromUDate(cal.getTime(status), date);
}

Date addMinutes(Date date, int minutes) { return date + std::chrono::minutes(minutes); }

int weekday(Date date)
{
    icu::Calendar& cal = calendar();
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(toUDate(date), status);
    return cal.get(UCAL_DAY_OF_WEEK, status);
}

std::optional<Date> atTime(Date date, int hour, int minute, int second)
{
    icu::Calendar& cal = calendar();
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(toUDate(date), status);
    cal.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    cal.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal.set(UCAL_HOUR_OF_DAY, hour);
    cal.set(UCAL_MINUTE, minute);
    cal.set(UCAL_SECOND, second);
    cal.set(UCAL_MILLISECOND, 0);
    UDate at = cal.getTime(status);
    // The calendar is shared by the thread: give it back its usual options.
    cal.setRepeatedWallTimeOption(UCAL_WALLTIME_LAST);
    cal.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    if (U_FAILURE(status))
        return std::nullopt;
    return Date(std::chrono::milliseconds((long long)std::llround(at)));
}

void useZone(const std::string& zoneId)
{
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
    ++zoneGeneration;
}

} // namespace ovra::BoardCalendar
