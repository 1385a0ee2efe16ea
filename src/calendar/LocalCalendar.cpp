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

std::unique_ptr<icu::Calendar> calendarAt(SystemTime t)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
    cal->setTime(toUDate(t), status);
    return cal;
}

} // namespace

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
    icu::GregorianCalendar cal(icu::TimeZone::createDefault(), status);
    cal.clear();
    cal.set(y, m - 1, d, 0, 0, 0);
    UDate start = cal.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(start);
}

bool sameDay(SystemTime a, SystemTime b) { return startOfDay(a) == startOfDay(b); }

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
