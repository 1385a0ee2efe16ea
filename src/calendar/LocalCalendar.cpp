#include "calendar/LocalCalendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>

namespace ovra::LocalCalendar {

namespace {

UDate toUDate(SystemTime t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

SystemTime fromUDate(UDate d)
{
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double, std::milli>(d)));
}

// A Gregorian calendar in the default zone. Making one reads the locale's week data, most of its
// cost and used by none of the day and month arithmetic here: each is a copy of one made once per
// thread, given the zone in force now.
std::unique_ptr<icu::Calendar> zonedCalendar()
{
    thread_local const std::unique_ptr<icu::Calendar> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::Calendar>(new icu::GregorianCalendar(icu::TimeZone::createDefault(), status));
    }();
    std::unique_ptr<icu::Calendar> cal(made->clone());
    cal->adoptTimeZone(icu::TimeZone::createDefault());
    return cal;
}

std::unique_ptr<icu::Calendar> calendarAt(SystemTime t)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = zonedCalendar();
    cal->setTime(toUDate(t), status);
    return cal;
}

// A Gregorian calendar with the week rules of the locale (the default one when none is given).
std::unique_ptr<icu::Calendar> calendarAt(SystemTime t, const std::optional<std::string>& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = locale ? icu::Locale(locale->c_str()) : icu::Locale::getDefault();
    auto cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), loc, status);
    if (U_FAILURE(status))
        cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
    cal->setTime(toUDate(t), status);
    return cal;
}

// Midnight of (y, m, d) read leniently: a day past the month's end rolls over, a skipped midnight
// resolves to the first instant after the gap.
SystemTime midnight(int y, int m, int d)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = zonedCalendar();
    cal->clear();
    cal->set(y, m, d, 0, 0, 0);
    return fromUDate(cal->getTime(status));
}

} // namespace

int hourOf(SystemTime time)
{
    UErrorCode status = U_ZERO_ERROR;
    return calendarAt(time)->get(UCAL_HOUR_OF_DAY, status);
}

SystemTime nextTime(SystemTime after, int hour, int minute)
{
    UErrorCode status = U_ZERO_ERROR;
    SystemTime day = startOfDay(after);
    // Today's, else tomorrow's (a day whose time falls in a gap still has one, past the gap).
    for (int days = 0; days < 3; ++days) {
        auto cal = calendarAt(startOfDay(day, days));
        cal->set(UCAL_HOUR_OF_DAY, hour);
        cal->set(UCAL_MINUTE, minute);
        cal->set(UCAL_SECOND, 0);
        cal->set(UCAL_MILLISECOND, 0);
        SystemTime at = fromUDate(cal->getTime(status));
        if (at > after)
            return at;
    }
    return after;
}

SystemTime startOfDay(SystemTime time)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = calendarAt(time);
    int y = cal->get(UCAL_YEAR, status), m = cal->get(UCAL_MONTH, status), d = cal->get(UCAL_DATE, status);
    // Lenient fields: a skipped midnight resolves to the first instant after the gap.
    cal->clear();
    cal->set(y, m, d, 0, 0, 0);
    UDate start = cal->getTime(status);
    return fromUDate(start);
}

SystemTime addDays(SystemTime time, int days)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = calendarAt(time);
    cal->add(UCAL_DATE, days, status);
    auto sub = time.time_since_epoch() % std::chrono::milliseconds(1);
    return fromUDate(cal->getTime(status)) + sub;
}

std::optional<SystemTime> dayStart(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)), d = std::stoi(text.substr(8, 2));
    if (m < 1 || m > 12 || d < 1)
        return std::nullopt;
    static const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > lengths[m - 1] || (m == 2 && d == 29 && !leap))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    auto cal = zonedCalendar();
    cal->clear();
    cal->set(y, m - 1, d, 0, 0, 0);
    UDate start = cal->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(start);
}

bool sameDay(SystemTime a, SystemTime b) { return startOfDay(a) == startOfDay(b); }

SystemTime startOfDay(SystemTime time, int days)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = calendarAt(time);
    return midnight(cal->get(UCAL_YEAR, status), cal->get(UCAL_MONTH, status), cal->get(UCAL_DATE, status) + days);
}

int dayOfMonth(SystemTime time)
{
    UErrorCode status = U_ZERO_ERROR;
    return calendarAt(time)->get(UCAL_DATE, status);
}

SystemTime startOfMonth(SystemTime time)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = calendarAt(time);
    return midnight(cal->get(UCAL_YEAR, status), cal->get(UCAL_MONTH, status), 1);
}

SystemTime addMonths(SystemTime time, int months)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = calendarAt(time);
    cal->add(UCAL_MONTH, months, status);
    UDate t = cal->getTime(status);
    return U_SUCCESS(status) ? fromUDate(t) : time;
}

bool sameMonth(SystemTime a, SystemTime b)
{
    UErrorCode status = U_ZERO_ERROR;
    auto ca = calendarAt(a), cb = calendarAt(b);
    return ca->get(UCAL_YEAR, status) == cb->get(UCAL_YEAR, status) &&
           ca->get(UCAL_MONTH, status) == cb->get(UCAL_MONTH, status);
}

int firstWeekday(const std::optional<std::string>& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    int f = int(calendarAt(SystemTime{}, locale)->getFirstDayOfWeek(status));
    return U_SUCCESS(status) && f >= 1 && f <= 7 ? f : 1;
}

SystemTime startOfWeek(SystemTime time, const std::optional<std::string>& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = calendarAt(time, locale);
    int weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    int first = int(cal->getFirstDayOfWeek(status));
    int back = ((weekday - first) % 7 + 7) % 7;
    return midnight(cal->get(UCAL_YEAR, status), cal->get(UCAL_MONTH, status), cal->get(UCAL_DATE, status) - back);
}

bool isWeekend(SystemTime time, const std::optional<std::string>& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = calendarAt(time, locale);
    // A day on which the weekend begins or ends part-way still counts as a weekend day.
    int weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    UCalendarWeekdayType type = cal->getDayOfWeekType(UCalendarDaysOfWeek(weekday), status);
    if (U_FAILURE(status))
        return weekday == UCAL_SATURDAY || weekday == UCAL_SUNDAY;
    return type == UCAL_WEEKEND || type == UCAL_WEEKEND_ONSET || type == UCAL_WEEKEND_CEASE;
}

std::string zoneID()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

} // namespace ovra::LocalCalendar
