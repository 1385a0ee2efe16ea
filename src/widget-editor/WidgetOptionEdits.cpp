/*
 * Converts in both directions between what a form's fields hold and the optional fields stored for
 * a widget. The parsing functions return nullopt when the input amounts to the default, and the
 * text functions turn a stored value, or its absence, back into what a row shows. Nothing is
 * remembered between calls, and only setO changes its argument; the other results have to be
 * stored by the caller.
 */
#include "widget-editor/WidgetOptionEdits.h"

#include "calendar/DateFormats.h"
#include "platform/Text.h"
#include "themes/services/MusicControl.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ovra::WidgetOptionEdits {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& key)
{
    return std::find(list.begin(), list.end(), key) != list.end();
}

// The result is a view into `text`, so it must not outlive the characters it was cut from.
std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // A first non-blank character exists here, so the search from the end can't fail.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string joined(const std::vector<std::string>& parts, std::string_view between)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += between;
        out += parts[i];
    }
    return out;
}

} // namespace

WidgetOptions o(const WidgetSpot& spot) { return spot.options.value_or(WidgetOptions{}); }

void setO(WidgetSpot& spot, const WidgetOptions& options)
{
    if (options == WidgetOptions{})
        spot.options.reset();
    else
        spot.options = options;
}

std::optional<std::string> cut(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return text::firstCharacters(text, labelCharacters);
}

// Order and duplicates are kept, and neither the names nor their number is checked here.
// "Europe/Paris, ,Asia/Tokyo," gives two entries: the blank part and the one after the last comma
// are dropped.
std::optional<std::vector<std::string>> zones(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    // `from` may equal the size after a trailing comma; substr then yields an empty part instead
    // of throwing.
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        std::string_view part = text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        part = trimmed(part, " \t");
        if (!part.empty())
            out.emplace_back(part);
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::string zonesText(const std::optional<std::vector<std::string>>& zones)
{
    return zones ? joined(*zones, ", ") : std::string();
}

std::string zoneNote(const std::optional<std::vector<std::string>>& zones)
{
    std::vector<std::string> unknown;
    for (const std::string& zone : zones.value_or(std::vector<std::string>{}))
        if (!isKnownTimeZone(zone))
            unknown.push_back(zone);
    if (unknown.empty())
        return "Up to 4, as region/city names.";
    return "Not a time zone: " + joined(unknown, ", ");
}

// Empty lines between others stay as entries, so "a\n\nb" gives three, and linesText joins them
// back into the same text. A trailing line feed likewise survives as an empty last entry.
std::optional<std::vector<std::string>> lines(std::string_view text)
{
    std::vector<std::string> all;
    std::size_t from = 0;
    for (;;) {
        std::size_t feed = text.find('\n', from);
        all.emplace_back(text.substr(from, feed == std::string_view::npos ? std::string_view::npos : feed - from));
        if (feed == std::string_view::npos)
            break;
        from = feed + 1;
    }
    if (std::all_of(all.begin(), all.end(), [](const std::string& line) { return line.empty(); }))
        return std::nullopt;
    if (all.size() > lineCount)
        all.resize(lineCount);
    for (std::string& line : all)
        line = text::firstCharacters(line, lineCharacters);
    return all;
}

std::string linesText(const std::optional<std::vector<std::string>>& lines)
{
    return lines ? joined(*lines, "\n") : std::string();
}

std::optional<double> rotate(double seconds)
{
    // Written as a negated comparison so that NaN unsets too; exactly 3 is kept.
    if (!(seconds >= shortestRotate))
        return std::nullopt;
    return seconds;
}

std::string stamp(SystemTime time)
{
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(time));
    std::tm local{};
    // Fills a local struct, where plain localtime would hand out a shared one. Seconds are dropped
    // by the format below.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &local);
    return text;
}

std::optional<double> endHour(double chosen, std::optional<double> start)
{
    // With a start of 17.5, a chosen 17 becomes 18; with no start, the earliest end is 9.5. The
    // result is always set.
    return std::max(chosen, start.value_or(workdayStart) + 0.5);
}

std::vector<double> halfHours(double lower, double upper)
{
    std::vector<double> out;
    // Multiplying the index keeps rounding errors from adding up, and the small tolerance keeps
    // the upper end in. From 9 to 10.5 gives 9, 9.5, 10 and 10.5; an upper end below the lower
    // gives an empty list.
    for (int k = 0; lower + 0.5 * k <= upper + 1e-9; ++k)
        out.push_back(lower + 0.5 * k);
    return out;
}

std::string hourLabel(double hours)
{
    // UTC has no clock changes, so a UTC midnight plus h hours always reads h o'clock.
    const DateFormatter& utc = DateFormats::fixed(DateFormats::timeOnly().pattern(), std::string("UTC"));
    // The hours are counted from the clock's epoch: 13.5 becomes 48600 seconds, which is half past
    // one in the afternoon.
    auto at = SystemTime{} + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(hours * 3600));
    return utc.format(at);
}

bool metricOn(const std::optional<std::vector<std::string>>& metrics, const std::string& key)
{
    // An unset list means battery alone, the same default that metrics() starts from.
    return metrics ? contains(*metrics, key) : key == "battery";
}

std::optional<std::vector<std::string>> metrics(const std::optional<std::vector<std::string>>& metrics,
                                                const std::string& key, bool on)
{
    std::vector<std::string> list = metrics.value_or(std::vector<std::string>{"battery"});
    if (on) {
        if (!contains(list, key))
            list.push_back(key);
    } else {
        std::erase(list, key);
    }
    // Rebuilding from the full list gives the fixed order whatever order the switches were used
    // in, and drops keys that the list doesn't have.
    std::vector<std::string> kept;
    for (const std::string& m : WidgetOptions::allMetrics())
        if (contains(list, m))
            kept.push_back(m);
    if (kept == std::vector<std::string>{"battery"})
        return std::nullopt;
    // The list is never left empty: switching off battery when it is the only figure brings it
    // straight back.
    if (kept.empty())
        return std::vector<std::string>{"battery"};
    return kept;
}

std::optional<std::string> link(std::string_view text)
{
    // Trimming comes before the cut, so leading blanks don't use up the 300 characters.
    std::string_view t = trimmed(text, " \t\n\r\v\f");
    if (t.empty())
        return std::nullopt;
    return text::firstCharacters(t, linkCharacters);
}

std::string linkNote(const std::optional<std::string>& link)
{
    if (!link)
        return "Optional. Search always plays in the Spotify app on this computer.";
    // link() stores text without checking its form, so a half-typed link reaches this point and
    // gets the note instead of being refused.
    if (!MusicControl::spotifyURI(*link))
        return "That isn't a Spotify link yet.";
    return "Shows a Play button when nothing is playing. Shared with the theme.";
}

std::optional<WidgetStyle> highlights(const std::optional<WidgetStyle>& style, std::optional<std::string> accent)
{
    // Starting from the present style keeps its other fields; clearing the accent gives nullopt
    // only if they are all unset too.
    WidgetStyle s = style.value_or(WidgetStyle{});
    s.accent = std::move(accent);
    if (s == WidgetStyle{})
        return std::nullopt;
    return s;
}

std::optional<std::string> style(WidgetKind kind, const std::string& key)
{
    const auto& all = WidgetOptions::styles(kind);
    // The emptiness test has to come first, since front() on an empty vector is undefined. A kind
    // without styles keeps the key as given.
    if (!all.empty() && all.front() == key)
        return std::nullopt;
    return key;
}

std::string sizeText(const WidgetSpot& spot)
{
    // Clamping lets NaN through, and converting that to long is undefined, so non-finite sides are
    // turned away before the limits are applied.
    if (!spot.w || !spot.h || !std::isfinite(*spot.w) || !std::isfinite(*spot.h))
        return "Natural";
    auto [lower, upper] = WidgetSpot::sizeLimits(spot.kind, spot.look());
    // The conversion cuts off the fraction: a width of 120.9 within the limits reads 120.
    long w = long(std::clamp(*spot.w, lower.width, upper.width));
    long h = long(std::clamp(*spot.h, lower.height, upper.height));
    return std::to_string(w) + " \u00d7 " + std::to_string(h);
}

// A single side set doesn't count as a box, in line with sizeText, which reads "Natural" for it.
bool canReset(const WidgetSpot& spot) { return (spot.w && spot.h) || spot.size != 1; }

} // namespace ovra::WidgetOptionEdits
