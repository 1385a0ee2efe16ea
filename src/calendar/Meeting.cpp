/*
 * Converts calendar values to and from text and hashes them for use as keys. Timestamps go through
 * one strict reader, which Meeting::parse tries first without and then with fractional seconds,
 * while day-only text is left to LocalCalendar and so depends on the zone in force. Enum texts are
 * read back by exact match, and unknown text gives nothing instead of a default. The hash
 * functions fold a value's fields one by one into a running seed through the combine overloads,
 * and have to stay consistent with the defaulted equality in the header.
 */
#include "calendar/Meeting.h"

#include "calendar/LocalCalendar.h"
#include "calendar/Url.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>

namespace ovra {

const char* rawValue(CalendarProvider provider)
{
    switch (provider) {
    case CalendarProvider::Google: return "google";
    case CalendarProvider::Microsoft: return "microsoft";
    case CalendarProvider::Apple: return "apple";
    }
    // Reached only by a value outside the enumerators; with no default in the switch, compilers
    // can warn about a missing case.
    return "google";
}

std::optional<CalendarProvider> calendarProviderFromRaw(const std::string& text)
{
    if (text == "google") return CalendarProvider::Google;
    if (text == "microsoft") return CalendarProvider::Microsoft;
    if (text == "apple") return CalendarProvider::Apple;
    return std::nullopt;
}

const char* rawValue(Meeting::Response response)
{
    switch (response) {
    case Meeting::Response::NeedsAction: return "needsAction";
    case Meeting::Response::Accepted: return "accepted";
    case Meeting::Response::Tentative: return "tentative";
    case Meeting::Response::Declined: return "declined";
    }
    return "needsAction";
}

std::optional<Meeting::Response> responseFromRaw(const std::string& text)
{
    // Compares against rawValue, so both directions share one set of texts; a new reply must be
    // added to this list too, or its text reads as nothing.
    for (auto r : {Meeting::Response::NeedsAction, Meeting::Response::Accepted, Meeting::Response::Tentative,
                   Meeting::Response::Declined})
        if (text == rawValue(r))
            return r;
    return std::nullopt;
}

namespace {

bool digits(const std::string& s, size_t at, size_t count)
{
    // Tested before any index, so a text that ends early fails here and is not read past its end.
    if (at + count > s.size())
        return false;
    for (size_t i = at; i < at + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Call only after digits() has passed on the same range: std::stoi throws when there is no number
// and would accept a leading sign or space.
int number(const std::string& s, size_t at, size_t count) { return std::stoi(s.substr(at, count)); }

// RFC 3339 internet date-time; fractional seconds are required when `fractional`, refused otherwise.
std::optional<SystemTime> readInternetDateTime(const std::string& s, bool fractional)
{
    using namespace std::chrono;
    // The length is tested before single characters are indexed. Twenty is the 19 characters of
    // "2024-05-01T10:00:00" plus at least one for the zone.
    if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2) ||
        s[10] != 'T' || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
        return std::nullopt;
    int y = number(s, 0, 4), mo = number(s, 5, 2), d = number(s, 8, 2);
    int h = number(s, 11, 2), mi = number(s, 14, 2), se = number(s, 17, 2);
    size_t i = 19;
    nanoseconds fraction{0};
    if (fractional) {
        if (i >= s.size() || s[i] != '.')
            return std::nullopt;
        size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == start)
            return std::nullopt;
        // Nine digits make nanoseconds: ".25" becomes "250000000", a quarter of a second. Digits
        // past the ninth are cut, not rounded.
        std::string f = s.substr(start, std::min<size_t>(i - start, 9));
        f.resize(9, '0');
        fraction = nanoseconds(std::stoll(f));
    }
    // The fraction may have run to the end of the text; a time without a zone is refused.
    if (i >= s.size())
        return std::nullopt;
    minutes offset{0};
    if (s[i] == 'Z' && i + 1 == s.size()) {
    } else if ((s[i] == '+' || s[i] == '-') && i + 6 == s.size() && digits(s, i + 1, 2) && s[i + 3] == ':' &&
               digits(s, i + 4, 2)) {
        int oh = number(s, i + 1, 2), om = number(s, i + 4, 2);
        if (oh > 23 || om > 59)
            return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted below:
        // 10:00:00+02:00 is 08:00 UTC, and -05:30 gives -330 minutes.
        offset = minutes(oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    // ok() refuses days such as 30 February; a leap second written as 60 is refused as well.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) + fraction - offset;
    return time_point_cast<SystemTime::duration>(t);
}

// The seed's own shifts make the result depend on the order of calls. Being no template, this
// overload wins for size_t, so the template below ends here instead of calling itself.
void combine(size_t& seed, size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

template <class T>
void combine(size_t& seed, const T& value)
{
    combine(seed, std::hash<T>{}(value));
}

template <class T>
void combine(size_t& seed, const std::optional<T>& value)
{
    // Presence goes in first, so an absent value and a present empty one are mixed differently.
    combine(seed, value.has_value());
    if (value)
        combine(seed, *value);
}

void combine(size_t& seed, SystemTime t) { combine(seed, static_cast<size_t>(t.time_since_epoch().count())); }
void combine(size_t& seed, Meeting::Response r) { combine(seed, static_cast<size_t>(r)); }
void combine(size_t& seed, const std::optional<Meeting::Response>& r)
{
    combine(seed, r.has_value());
    if (r)
        combine(seed, *r);
}

} // namespace

std::optional<SystemTime> Meeting::parse(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // The two forms exclude each other: "10:00:00Z" can pass only here, "10:00:00.250Z" only in
    // the second reading.
    if (auto t = readInternetDateTime(*text, false))
        return t;
    return readInternetDateTime(*text, true);
}

std::optional<SystemTime> Meeting::dayOnly(const std::string& text) { return LocalCalendar::dayStart(text); }

std::string Meeting::makeID(const std::string& key, SystemTime start)
{
    using namespace std::chrono;
    // Rounding down keeps the remainder non-negative before 1970 too: -0.25 s splits into -1 and
    // 0.75.
    auto whole = floor<std::chrono::seconds>(start.time_since_epoch());
    double seconds = double(whole.count()) + double(duration_cast<nanoseconds>(start.time_since_epoch() - whole).count()) / 1e9;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // Whole seconds are written without a point: 1714557600 becomes "1714557600.0", while half a
    // second later already reads "1714557600.5".
    if (text.find('.') == std::string::npos)
        text += ".0";
    return key + "|" + text;
}

std::string CalendarInfo::displayName() const
{
    // Lower-cased only to test the scheme; the name itself is parsed and returned as written.
    std::string lower = text::asciiLowercased(name);
    if (lower.rfind("webcal://", 0) != 0 && lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        return name;
    if (auto url = Url::parse(name); url && url->host)
        return *url->host;
    return name;
}

bool CalendarInfo::canWrite() const { return accessRole && (*accessRole == "owner" || *accessRole == "writer"); }

size_t hashValue(const Meeting::Guest& g)
{
    size_t seed = 0;
    combine(seed, g.email);
    combine(seed, g.name);
    combine(seed, g.response);
    combine(seed, g.isSelf);
    combine(seed, g.isOrganizer);
    combine(seed, g.isOptional);
    return seed;
}

size_t hashValue(const Meeting& m)
{
    size_t seed = 0;
    combine(seed, m.id);
    combine(seed, m.title);
    combine(seed, m.start);
    combine(seed, m.end);
    combine(seed, m.joinURL);
    combine(seed, m.attendeeCount);
    combine(seed, m.calendarName);
    combine(seed, m.calendarID);
    combine(seed, m.calendarColor);
    combine(seed, m.isAllDay);
    combine(seed, m.location);
    combine(seed, m.htmlLink);
    combine(seed, m.triggersOverlay);
    combine(seed, m.notes);
    for (auto& p : m.people)
        combine(seed, p);
    // The count marks where the list ends, so its last entries can't pass for the fields that
    // follow.
    combine(seed, m.people.size());
    combine(seed, m.eventID);
    combine(seed, m.calendarGoogleID);
    combine(seed, m.accountID);
    combine(seed, m.rawDescription);
    for (auto& g : m.guests)
        combine(seed, hashValue(g));
    combine(seed, m.guests.size());
    combine(seed, m.myResponse);
    combine(seed, m.isOrganizer);
    combine(seed, m.canModify);
    combine(seed, m.isRecurring);
    return seed;
}

size_t hashValue(const CalendarInfo& c)
{
    size_t seed = 0;
    combine(seed, c.googleID);
    combine(seed, c.accountID);
    combine(seed, c.name);
    combine(seed, c.isPrimary);
    combine(seed, c.googleSelected);
    combine(seed, c.color);
    combine(seed, c.accessRole);
    combine(seed, c.onlineMeetingProvider);
    return seed;
}

std::string Meeting::nameFromEmail(const std::string& email)
{
    size_t i = 0;
    // The bound includes size() because a trailing at sign leaves i there, where substr still
    // gives an empty piece. "@team" yields "team"; "@@" yields an empty string.
    while (i <= email.size()) {
        size_t at = email.find('@', i);
        std::string piece = email.substr(i, at == std::string::npos ? std::string::npos : at - i);
        if (!piece.empty())
            return piece;
        if (at == std::string::npos)
            break;
        i = at + 1;
    }
    return {};
}

} // namespace ovra
