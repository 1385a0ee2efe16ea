/*
 * Turns one typed line into a title, a due date and an importance mark by reading its words from
 * the end. Each trailing word known as a mark, a time or a day is peeled off, the first unknown
 * one stops the reading, and what is left is joined as the title. A time travels as minutes since
 * midnight and a day as a date counted from the start of today; the two are combined only after
 * the peeling. Nothing is kept between calls.
 */
#include "board/TaskParser.h"

#include "board/BoardCalendar.h"
#include "board/BoardText.h"

#include <charconv>
#include <vector>

namespace ovra::TaskParser {

namespace {

using Date = std::chrono::system_clock::time_point;

// Accepts one optional sign, then digits up to the last character, so "5x", "" and "+-5" give
// nothing. Eighteen digits always fit a long long, which is why longer input is refused before
// converting.
std::optional<long long> wholeNumber(std::string_view s)
{
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        bool negative = s[0] == '-';
        auto rest = wholeNumber(s.substr(1));
        // A lone sign already fails in the recursive call, so s[1] is read only when a second
        // character exists.
        if (!rest || (!s.empty() && (s[1] == '+' || s[1] == '-')))
            return std::nullopt;
        return negative ? -*rest : *rest;
    }
    if (s.empty() || s.size() > 18)
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Returns minutes since midnight: "5:30p.m." loses its dots, then its suffix, and gives (5 % 12 +
// 12) * 60 + 30 = 1050.
std::optional<int> time(std::string word)
{
    std::erase(word, '.');
    std::optional<bool> pm;
    if (word.size() >= 2 && (word.ends_with("pm") || word.ends_with("am"))) {
        pm = word.ends_with("pm");
        word.resize(word.size() - 2);
    }
    std::vector<std::string_view> parts;
    std::string_view rest = word;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view part = rest.substr(0, colon);
        if (!part.empty())
            parts.push_back(part);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    // Without am or pm both hour and minute are required, so the 5 in "Buy 5" stays in the title.
    // A lone "pm" leaves no parts and is refused.
    if (parts.empty() || parts.size() > 2 || (!pm && parts.size() != 2))
        return std::nullopt;
    auto hour = wholeNumber(parts[0]);
    if (!hour)
        return std::nullopt;
    long long minute = 0;
    if (parts.size() == 2) {
        auto m = wholeNumber(parts[1]);
        if (!m || *m < 0 || *m > 59)
            return std::nullopt;
        minute = *m;
    }
    if (pm) {
        if (*hour < 1 || *hour > 12)
            return std::nullopt;
        // The remainder turns 12 into 0 first, so 12am is 0 and 12pm is 720.
        return int(((*hour % 12) + (*pm ? 12 : 0)) * 60 + minute);
    }
    if (*hour < 0 || *hour > 23)
        return std::nullopt;
    return int(*hour * 60 + minute);
}

std::optional<Date> day(const std::string& word, Date today)
{
    if (word == "today" || word == "tonight")
        return today;
    if (word == "tomorrow" || word == "tmr" || word == "tmrw" || word == "tom")
        return BoardCalendar::addDays(today, 1);
    if (word == "nextweek")
        return BoardCalendar::addDays(today, 7);
    struct Weekday {
        int number;
        std::initializer_list<std::string_view> words;
    };
    static const Weekday weekdays[] = {
        {1, {"sun", "sunday"}},
        {2, {"mon", "monday"}},
        {3, {"tue", "tues", "tuesday"}},
        {4, {"wed", "weds", "wednesday"}},
        {5, {"thu", "thur", "thurs", "thursday"}},
        {6, {"fri", "friday"}},
        {7, {"sat", "saturday"}},
    };
    for (const auto& weekday : weekdays)
        for (auto name : weekday.words)
            if (word == name) {
                // Adding 7 keeps the difference from going negative: on a Wednesday (4), "mon" (2)
                // gives (2 - 4 + 7) % 7 = 5 days. Today's own name gives 0 and is read as a week
                // ahead.
                int d = (weekday.number - BoardCalendar::weekday(today) + 7) % 7;
                return BoardCalendar::addDays(today, d == 0 ? 7 : d);
            }
    return std::nullopt;
}

} // namespace

Parsed parse(std::string_view line, Date now)
{
    std::vector<std::string_view> words;
    size_t start = 0;
    while (start <= line.size()) {
        size_t space = line.find(' ', start);
        std::string_view word = line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        if (!word.empty())
            words.push_back(word);
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }

    Parsed parsed;
    Date today = BoardCalendar::startOfDay(now);
    std::optional<int> minutes;
    std::optional<Date> dayRead;
    // "Pay rent tomorrow at 5pm !" loses "!", then "5pm" with its "at", then "tomorrow", and stops
    // at "rent". Time and day are taken once each, so a second one ends the loop and stays in the
    // title.
    while (!words.empty()) {
        std::string_view last = words.back();
        if (last == "!" || last == "!!") {
            parsed.important = true;
            words.pop_back();
            continue;
        }
        std::string normal = text::trimPunctuation(text::lower(last), U':');
        if (!minutes) {
            if (auto m = time(normal)) {
                minutes = m;
                words.pop_back();
                if (!words.empty() && text::lower(words.back()) == "at")
                    words.pop_back();
                continue;
            }
        }
        if (!dayRead) {
            if (auto d = day(normal, today)) {
                dayRead = d;
                words.pop_back();
                continue;
            }
        }
        break;
    }

    std::string title;
    for (size_t k = 0; k < words.size(); ++k) {
        if (k > 0)
            title += ' ';
        title.append(words[k]);
    }
    parsed.title = text::trim(title);

    // The time as the wall clock shows it that day, also on days the clocks change.
    auto at = [&](Date day) {
        return BoardCalendar::atTime(day, *minutes / 60, *minutes % 60).value_or(BoardCalendar::addMinutes(day, *minutes));
    };
    if (!minutes) {
        parsed.due = dayRead;
    } else if (!dayRead) {
        // A time without a day means its next occurrence: at 15:00, "2pm" is due tomorrow and
        // "4pm" today. A named day is kept even when that time has passed.
        Date base = at(today) < now ? BoardCalendar::addDays(today, 1) : today;
        parsed.due = at(base);
        parsed.allDay = false;
    } else {
        parsed.due = at(*dayRead);
        parsed.allDay = false;
    }

    // A line of nothing but keywords, such as "tomorrow", would leave no title, so the whole line
    // becomes the title, without due date or importance.
    if (parsed.title.empty()) {
        parsed.title = text::trim(line);
        parsed.due.reset();
        parsed.important = false;
    }
    return parsed;
}

} // namespace ovra::TaskParser
