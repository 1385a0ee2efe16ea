/*
 * Answers calendar questions in the user's default time zone and locale, and formats dates for
 * display. Work on the time of day goes through a fresh ICU calendar: an instant is split into
 * wall-clock fields, and changed fields are resolved back to an instant. Month and week steps are
 * passed on to LocalCalendar. When ICU reports an error, the time functions fall back to 0 or to
 * the time they were given, and the formatters to an empty string.
 */
#include "kit/DayCalendar.h"
#include "calendar/LocalCalendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace ovra::DayCalendar {

namespace {

// ICU counts time as a double of milliseconds since the Unix epoch.
UDate toUDate(SystemTime t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

SystemTime fromUDate(UDate d)
{
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double, std::milli>(d)));
}

std::unique_ptr<icu::Calendar> calendar()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(
        icu::Calendar::createInstance(icu::TimeZone::createDefault(), icu::Locale::getDefault(), status));
    if (U_FAILURE(status))
        return nullptr;
    // Both settings matter on the days the clocks change. If 2:00 to 3:00 is skipped, 2:30
    // resolves to 3:00, the next time that exists; if 1:30 comes twice, the first one is taken.
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return cal;
}

// Gives null if the calendar can't be made or set, so callers must check before using it.
std::unique_ptr<icu::Calendar> calendarAt(SystemTime t)
{
    auto cal = calendar();
    UErrorCode status = U_ZERO_ERROR;
    if (cal)
        cal->setTime(toUDate(t), status);
    return U_SUCCESS(status) ? std::move(cal) : nullptr;
}

std::string utf8(const icu::UnicodeString& s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The wall-clock fields of `cal` set to (y, m, d, minute), resolved by the calendar's wall-time rules.
std::optional<SystemTime> resolve(icu::Calendar& cal, int y, int m, int d, int minute)
{
    UErrorCode status = U_ZERO_ERROR;
    // Clearing first removes the seconds, milliseconds and other fields left from the earlier
    // time, which would otherwise leak into the result.
    cal.clear();
    // ICU months start at 0, and m is passed on just as get returned it. Minute 845 becomes 14:05,
    // and 1440 becomes hour 24, which a lenient calendar rolls over to the next midnight.
    cal.set(y, m, d, minute / 60, minute % 60, 0);
    UDate t = cal.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(t);
}

} // namespace

int minuteOfDay(SystemTime time)
{
    auto cal = calendarAt(time);
    if (!cal)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // This is the time on the clock, not the time elapsed since midnight, so the two differ on
    // days when the clocks change. 14:05:40 gives 14 × 60 + 5 = 845; the seconds are dropped.
    int h = cal->get(UCAL_HOUR_OF_DAY, status), m = cal->get(UCAL_MINUTE, status);
    return U_SUCCESS(status) ? h * 60 + m : 0;
}

SystemTime atMinute(SystemTime day, int minute)
{
    auto cal = calendarAt(day);
    if (!cal)
        return day;
    UErrorCode status = U_ZERO_ERROR;
    int y = cal->get(UCAL_YEAR, status), m = cal->get(UCAL_MONTH, status), d = cal->get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return day;
    // The calendar is used again after its fields have been read into y, m and d, because resolve
    // clears it.
    return resolve(*cal, y, m, d, minute).value_or(day);
}

SystemTime onDayOf(SystemTime day, SystemTime timeOfDay) { return atMinute(day, minuteOfDay(timeOfDay)); }

SystemTime startOfMonth(SystemTime time) { return LocalCalendar::startOfMonth(time); }

SystemTime addMonths(SystemTime time, int months) { return LocalCalendar::addMonths(time, months); }

bool sameMonth(SystemTime a, SystemTime b) { return LocalCalendar::sameMonth(a, b); }

int firstWeekday() { return LocalCalendar::firstWeekday(); }

std::vector<std::string> weekdaySymbols()
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale::getDefault(), status);
    int32_t count = 0;
    const icu::UnicodeString* days =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    std::vector<std::string> sundayFirst;
    // ICU's list starts with an empty entry, then Sunday.
    for (int32_t i = 1; i < count && sundayFirst.size() < 7; ++i)
        sundayFirst.push_back(utf8(days[i]));
    // Guarantees seven entries, empty ones if need be, so the iterator arithmetic below stays
    // within the list.
    sundayFirst.resize(7);
    // 1 stands for Sunday, and the value must lie in 1 to 7. With 2 the list is cut after one
    // entry, giving Monday to Saturday and then Sunday.
    int f = firstWeekday();
    std::vector<std::string> out(sundayFirst.begin() + (f - 1), sundayFirst.end());
    out.insert(out.end(), sundayFirst.begin(), sundayFirst.begin() + (f - 1));
    return out;
}

std::vector<SystemTime> gridDays(SystemTime month)
{
    SystemTime first = LocalCalendar::startOfWeek(month);
    std::vector<SystemTime> days;
    // Six weeks of seven days hold any month: 31 days that begin in the last column need 6 + 31 =
    // 37 cells. Each day is worked out from the first one by its index, not by adding 24 hours,
    // which would drift when the clocks change.
    for (int i = 0; i < 42; ++i)
        days.push_back(LocalCalendar::startOfDay(first, i));
    return days;
}

int dayOfMonth(SystemTime time) { return LocalCalendar::dayOfMonth(time); }

std::string format(SystemTime time, const std::string& skeleton)
{
    // Pattern generators are slow to make: one per locale and skeleton.
    static std::mutex lock;
    static std::map<std::string, icu::UnicodeString> patterns;
    icu::Locale locale = icu::Locale::getDefault();
    // The locale is part of the key, so after a change of locale the old patterns aren't used for
    // the new one.
    std::string key = std::string(locale.getName()) + "|" + skeleton;
    icu::UnicodeString pattern;
    {
        std::lock_guard guard(lock);
        auto it = patterns.find(key);
        if (it == patterns.end()) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(locale, status));
            // Nothing is stored on this path, so the next call tries again.
            if (U_FAILURE(status))
                return {};
            icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
            it = patterns.emplace(key, best).first;
        }
        // The pattern is copied while the lock is held, so the formatting below runs outside it.
        // Each call makes its own formatter, so threads share none.
        pattern = it->second;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString out;
    formatter.format(toUDate(time), out);
    return utf8(out);
}

std::string fullDate(SystemTime time)
{
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateInstance(icu::DateFormat::kFull));
    if (!f)
        return {};
    icu::UnicodeString out;
    f->format(toUDate(time), out);
    return utf8(out);
}

} // namespace ovra::DayCalendar
