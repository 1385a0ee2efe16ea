/*
 * Turns times and small numbers into display text with ICU. Formatters come from shared(), which
 * holds one per call site, or from cached(), a map keyed by kind and parameters; both build on
 * first request and keep the object, so the returned references stay valid for the process. The
 * text functions fetch a formatter and call format() on it. relative() and spelled() keep ICU
 * objects of their own, guarded by the same DateFormats::lock() as the map.
 */
#include "calendar/DateFormats.h"

#include "calendar/LocalCalendar.h"
#include "platform/Localized.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/rbnf.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <map>

namespace ovra {

struct DateFormatter::Impl {
    std::unique_ptr<icu::DateFormat> format;
};

DateFormatter::DateFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it.
DateFormatter::~DateFormatter() = default;

namespace {

// ICU counts time as a double of milliseconds since 1970.
UDate toUDate(SystemTime t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

std::string utf8(const icu::UnicodeString& s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Takes ownership of the raw ICU pointer.
std::unique_ptr<DateFormatter> wrap(icu::DateFormat* format)
{
    auto impl = std::make_unique<DateFormatter::Impl>();
    impl->format.reset(format);
    return std::make_unique<DateFormatter>(std::move(impl));
}

// The skeleton only names the wanted fields; the generator chooses their order and punctuation for
// the locale. "dMMM" puts the month first in US English and the day first in British English.
std::unique_ptr<DateFormatter> fromTemplate(const char* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    return wrap(new icu::SimpleDateFormat(pattern, locale, status));
}

// Without a zone the formatter uses the default time zone in force when it is built. adoptTimeZone
// takes ownership of the new zone; ICU answers an unknown identifier with a zone that behaves like
// GMT.
std::unique_ptr<DateFormatter> timeStyle(std::optional<std::string> zone = std::nullopt)
{
    auto* f = icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault());
    if (zone)
        f->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zone)));
    return wrap(f);
}

// The statics belong to the template instance, so callers must pass a lambda written in place. Two
// callers passing the same function pointer type would both get the formatter of whichever came
// first.
template <class F>
const DateFormatter& shared(F make)
{
    // One formatter per call site (each caller passes its own lambda type).
    static std::once_flag once;
    static std::unique_ptr<DateFormatter> value;
    std::call_once(once, [&] { value = make(); });
    return *value;
}

std::map<std::string, std::unique_ptr<DateFormatter>>& made()
{
    static std::map<std::string, std::unique_ptr<DateFormatter>> value;
    return value;
}

// make() runs with the lock held, and the mutex isn't recursive, so it must not call cached(),
// relative() or spelled(). Entries are never removed, and the map holds pointers, so a returned
// reference survives later insertions. The lock is released before the caller formats.
template <class F>
const DateFormatter& cached(const std::string& key, F make)
{
    std::lock_guard guard(DateFormats::lock());
    auto& map = made();
    auto it = map.find(key);
    if (it == map.end())
        it = map.emplace(key, make()).first;
    return *it->second;
}

} // namespace

std::string DateFormatter::format(SystemTime time) const
{
    icu::UnicodeString out;
    // One formatter serves many callers, so calls on the ICU object are serialized by its own
    // mutex, separate from the map's lock.
    std::lock_guard guard(mutex_);
    impl_->format->format(toUDate(time), out);
    return utf8(out);
}

// Gives an empty string if the ICU object isn't a SimpleDateFormat and so has no pattern to
// report.
std::string DateFormatter::pattern() const
{
    icu::UnicodeString out;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(impl_->format.get()))
        simple->toPattern(out);
    return utf8(out);
}

namespace DateFormats {

std::mutex& lock()
{
    static std::mutex value;
    return value;
}

const DateFormatter& timeOnly() { return shared([] { return timeStyle(); }); }
const DateFormatter& weekdayDayMonth() { return shared([] { return fromTemplate("EEEdMMM"); }); }
const DateFormatter& wideWeekdayDayMonth() { return shared([] { return fromTemplate("EEEEdMMMM"); }); }
const DateFormatter& monthYear() { return shared([] { return fromTemplate("MMMMyyyy"); }); }
const DateFormatter& dayMonth() { return shared([] { return fromTemplate("dMMM"); }); }
const DateFormatter& shortWeekday() { return shared([] { return fromTemplate("EEE"); }); }

std::string time(SystemTime date) { return timeOnly().format(date); }

const DateFormatter& skeleton(const std::string& skeleton)
{
    return cached("skeleton|" + skeleton, [&] { return fromTemplate(skeleton.c_str()); });
}

std::string time(SystemTime date, const std::string& zone)
{
    // The prefix keeps the kinds of formatter apart in the common map, so a zone can't be mistaken
    // for a skeleton of the same text.
    return cached("short|" + zone, [&] { return timeStyle(zone); }).format(date);
}

std::string dateTime(SystemTime date)
{
    return cached("shortDateTime", [] {
               return wrap(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort,
                                                                   icu::Locale::getDefault()));
           })
        .format(date);
}

std::string range(SystemTime start, SystemTime end) { return time(start) + " \u2013 " + time(end); }

std::string day(SystemTime date) { return day(date, systemNow()); }

// Days are compared by exact equality, so both sides must be results of startOfDay. Counting in
// calendar days instead of 24 hours keeps "Tomorrow" right when the clocks change.
std::string day(SystemTime date, SystemTime now)
{
    SystemTime today = LocalCalendar::startOfDay(now);
    SystemTime dayOf = LocalCalendar::startOfDay(date);
    if (dayOf == today)
        return localized("Today");
    if (dayOf == LocalCalendar::startOfDay(LocalCalendar::addDays(today, 1)))
        return localized("Tomorrow");
    if (dayOf == LocalCalendar::startOfDay(LocalCalendar::addDays(today, -1)))
        return localized("Yesterday");
    return weekdayDayMonth().format(date);
}

// The end is exclusive: from 4 May 00:00 to 11 May 00:00, one second less falls on 10 May, the
// last day covered.
std::string week(SystemTime start, SystemTime end)
{
    return dayMonth().format(start) + " \u2013 " + dayMonth().format(end - std::chrono::seconds(1));
}

std::string month(SystemTime date) { return monthYear().format(date); }
std::string weekday(SystemTime date) { return shortWeekday().format(date); }
std::string longDay(SystemTime date) { return wideWeekdayDayMonth().format(date); }

// Picks a unit, cuts the distance to a whole number of it and lets ICU word the result. 150
// seconds ahead gives 2.5 minutes, so 2; 5400 seconds ago gives -1.5 hours, so -1.
std::string relative(SystemTime date)
{
    std::lock_guard guard(lock());
    static std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    UErrorCode status = U_ZERO_ERROR;
    if (!formatter)
        formatter = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale::getDefault(), nullptr,
                                                                      UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                                                      status);
    double seconds = std::chrono::duration<double>(date - systemNow()).count();
    double a = std::fabs(seconds);
    struct Unit {
        double size;
        URelativeDateTimeUnit unit;
    };
    // The largest unit that the distance fills at least once.
    static const Unit units[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                 {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                                 {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE}};
    Unit chosen{1.0, UDAT_REL_UNIT_SECOND};
    // The table runs from large to small, so the first match is the largest unit. Distances under
    // a minute match none and stay in seconds.
    for (auto& u : units)
        if (a >= u.size) {
            chosen = u;
            break;
        }
    double amount = std::trunc(seconds / chosen.size);
    // Truncating -0.4 gives negative zero, which equals 0 but would be worded as past; the
    // assignment makes it positive.
    if (amount == 0)
        amount = 0;  // no "-0"
    icu::UnicodeString out;
    // The numeric form keeps the count, "1 day ago" where the other form could say "yesterday".
    formatter->formatNumeric(amount, chosen.unit, out, status);
    return utf8(out);
}

std::string spelled(long long number)
{
    std::string out;
    {
        // The same lock as the formatter map; it also guards the first construction of the static
        // below.
        std::lock_guard guard(lock());
        static std::unique_ptr<icu::RuleBasedNumberFormat> formatter;
        UErrorCode status = U_ZERO_ERROR;
        if (!formatter)
            formatter = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale::getDefault(), status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString text;
            formatter->format(static_cast<int64_t>(number), text);
            out = utf8(text);
        }
    }
    return out.empty() ? std::to_string(number) : out;
}

const DateFormatter& fixed(const std::string& pattern, const std::optional<std::string>& zone)
{
    return cached("fixed|" + pattern + "|" + zone.value_or(""), [&] {
        UErrorCode status = U_ZERO_ERROR;
        auto* f = new icu::SimpleDateFormat(icu::UnicodeString::fromUTF8(pattern), icu::Locale::getDefault(), status);
        if (zone)
            f->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zone)));
        return wrap(f);
    });
}

} // namespace DateFormats
} // namespace ovra
