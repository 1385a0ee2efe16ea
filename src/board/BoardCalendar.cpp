#include "board/BoardCalendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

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

} // namespace

Date startOfDay(Date date)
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

void useZone(const std::string& zoneId)
{
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
    ++zoneGeneration;
}

} // namespace ovra::BoardCalendar
