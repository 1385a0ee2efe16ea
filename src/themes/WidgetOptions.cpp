/*
 * Reads, writes and repairs the settings of one widget, and holds the lists of names that the
 * repairs check against. Decoding takes fields over without judging their ranges or names;
 * `sanitised` then returns a copy with lists shortened, numbers brought into range and unusable
 * values removed, and leaves the original untouched. Encoding writes just the fields that are set,
 * so an absent setting stays absent through a round trip.
 */
#include "themes/WidgetOptions.h"

#include "platform/Base64.h"
#include "platform/Text.h"
#include "themes/Lossy.h"
#include "themes/services/MusicControl.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ovra {

namespace {

// An absent key gives nullopt, whereas an empty array gives an empty list. The difference matters,
// because encode writes a member for the empty list and none for nullopt.
std::optional<std::vector<std::string>> optionalTexts(const json::Value& object, std::string_view key)
{
    const json::Value* v = json::find(object, key);
    if (!v)
        return std::nullopt;
    json::array(*v, key);
    std::vector<std::string> out;
    for (const auto& e : *v)
        out.push_back(json::text(e, key));
    return out;
}

bool contains(const std::vector<std::string>& list, std::string_view s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::string joined(const std::vector<std::string>& list)
{
    std::string out;
    for (const auto& s : list)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

} // namespace

bool isKnownTimeZone(std::string_view identifier)
{
    if (identifier.empty())
        return false;
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(identifier.data(), int32_t(identifier.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    icu::UnicodeString found;
    return zone && zone->getID(found) != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

const std::vector<std::string>& WidgetOptions::allMetrics()
{
    static const std::vector<std::string> list{"battery", "cpu", "memory", "network"};
    return list;
}

const std::vector<std::string>& WidgetOptions::images()
{
    static const std::vector<std::string> list{"zen", "space", "lofi", "theme"};
    return list;
}

const std::vector<std::string>& WidgetOptions::sources()
{
    static const std::vector<std::string> list{"mine", "quotes", "words"};
    return list;
}

// WidgetSpot::look falls back to the first entry, so reordering a list changes how widgets without
// a style of their own appear.
const std::vector<std::string>& WidgetOptions::styles(WidgetKind kind)
{
    static const std::vector<std::string> time{"clock", "date", "world", "month"};
    static const std::vector<std::string> meetings{"next", "list", "countdown", "prep"};
    static const std::vector<std::string> day{"bar", "ring", "free", "focus"};
    static const std::vector<std::string> board{"full", "tasks", "notes"};
    static const std::vector<std::string> music{"bar", "card", "vinyl", "compact"};
    static const std::vector<std::string> none;
    switch (kind) {
    case WidgetKind::Time: return time;
    case WidgetKind::Meetings: return meetings;
    case WidgetKind::Day: return day;
    case WidgetKind::Board: return board;
    case WidgetKind::Music: return music;
    default: return none;
    }
}

std::string WidgetOptions::styleLabel(std::string_view key)
{
    static const std::pair<std::string_view, std::string_view> labels[] = {
        {"clock", "Clock"}, {"date", "Date"}, {"world", "World"}, {"month", "Month"}, {"next", "Next up"},
        {"list", "Today"}, {"countdown", "Countdown"}, {"prep", "Prep"}, {"bar", "Bar"}, {"ring", "Ring"},
        {"free", "Free time"}, {"focus", "Load"}, {"card", "Card"}, {"vinyl", "Vinyl"}, {"compact", "Compact"},
        {"full", "Both"}, {"tasks", "Tasks"}, {"notes", "Notes"},
    };
    // A key has one label whichever kind uses it, so "bar" reads "Bar" for both Day and Music. The
    // fallback after the loop serves keys outside the style lists.
    for (const auto& [k, v] : labels)
        if (k == key)
            return std::string(v);
    return text::capitalised(key);
}

std::optional<std::chrono::system_clock::time_point> WidgetOptions::date(std::string_view text)
{
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // Each pattern has to use up the whole text, so at most one fits. "2025-03-01T09:30:15" parses
    // under the first pattern but stops after the minutes, with three characters left over, and is
    // then taken by the second. A bare date means midnight at its start.
    for (const char* pattern : {"yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd"}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status))
            continue;
        // A lenient parse would roll impossible dates over, turning February 30 into a day in
        // March; this way they are refused.
        format.setLenient(false);
        icu::ParsePosition position(0);
        UDate when = format.parse(input, position);
        // ICU leaves the error index at -1 when a parse succeeds, and the end index must reach the
        // end of the input, which rules out trailing text. UDate counts milliseconds from the
        // start of 1970, the epoch system_clock uses too.
        if (position.getErrorIndex() < 0 && position.getIndex() == input.length())
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(int64_t(when)));
    }
    return std::nullopt;
}

// Values come through as written, even out of range; call `sanitised` on the result to bring them
// within limits.
WidgetOptions WidgetOptions::decode(const json::Value& value)
{
    json::object(value, "");
    WidgetOptions o;
    o.zones = optionalTexts(value, "zones");
    o.lines = optionalTexts(value, "lines");
    o.rotate = json::optionalNumber(value, "rotate");
    o.target = json::optionalText(value, "target");
    o.label = json::optionalText(value, "label");
    o.style = json::optionalText(value, "style");
    o.link = json::optionalText(value, "link");
    o.start = json::optionalNumber(value, "start");
    o.end = json::optionalNumber(value, "end");
    o.image = json::optionalText(value, "image");
    o.photo = json::optionalText(value, "photo");
    if (const json::Value* v = json::find(value, "hours24"))
        o.hours24 = json::flag(*v, "hours24");
    o.source = json::optionalText(value, "source");
    o.metrics = optionalTexts(value, "metrics");
    o.list = json::optionalText(value, "list");
    return o;
}

// The keys mirror those in decode. A new field needs a line in both, or it is lost when saved or
// when loaded.
void WidgetOptions::encode(json::Writer& w) const
{
    w.beginObject();
    if (zones) w.member("zones", *zones);
    if (lines) w.member("lines", *lines);
    if (rotate) w.member("rotate", *rotate);
    if (target) w.member("target", *target);
    if (label) w.member("label", *label);
    if (style) w.member("style", *style);
    if (link) w.member("link", *link);
    if (start) w.member("start", *start);
    if (end) w.member("end", *end);
    if (image) w.member("image", *image);
    if (photo) w.member("photo", *photo);
    if (hours24) w.member("hours24", *hours24);
    if (source) w.member("source", *source);
    if (metrics) w.member("metrics", *metrics);
    if (list) w.member("list", *list);
    w.endObject();
}

// The checks read this object's fields and write the repairs to the copy `o`. Fields without a
// rule, such as hours24, are copied as they are.
WidgetOptions WidgetOptions::sanitised(std::vector<std::string>& notes) const
{
    WidgetOptions o = *this;
    // The first four known zones are kept in the user's order. With six zones of which one is
    // unknown, the note names the unknown one, five remain and the fifth is dropped without a
    // note. If none is known, the result is an empty list, not an unset field.
    if (zones) {
        std::vector<std::string> known, unknown;
        for (const auto& z : *zones)
            (isKnownTimeZone(z) ? known : unknown).push_back(z);
        if (!unknown.empty())
            notes.push_back("Left out unknown time zones: " + joined(unknown) + ".");
        if (known.size() > 4)
            known.resize(4);
        o.zones = std::move(known);
    }
    // At most six lines survive, each cut to 120 characters, with no note about either cut.
    if (lines) {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < lines->size() && i < 6; ++i)
            kept.push_back(text::firstCharacters((*lines)[i], 120));
        o.lines = std::move(kept);
    }
    if (rotate) {
        // The order of the tests matters. Zero, negative numbers and minus infinity become 0; NaN
        // fails that first comparison and, like plus infinity, becomes 3; the rest is held between
        // 3 and 600, so 1.5 gives 3 and 900 gives 600.
        double v = *rotate;
        o.rotate = v <= 0 ? 0 : !std::isfinite(v) ? 3 : std::clamp(v, 3.0, 600.0);
    }
    if (label)
        o.label = text::firstCharacters(*label, 40);
    if (target && !date(*target)) {
        notes.push_back("countdown target '" + text::firstCharacters(*target, 30) + "' isn't a date; using the next meeting.");
        o.target.reset();
    }
    // The options don't know which kind they belong to, so the style is only shortened here and
    // not compared with that kind's style list.
    if (style)
        o.style = text::firstCharacters(*style, 20);
    if (source && !contains(sources(), *source))
        o.source.reset();
    // The user's order is kept and duplicates are dropped. The note depends on the counts, so
    // {"cpu", "cpu"} triggers it as well. When nothing is left the field becomes unset, unlike
    // zones, which may end up empty.
    if (metrics) {
        std::vector<std::string> kept;
        for (const auto& m : *metrics)
            if (contains(allMetrics(), m) && !contains(kept, m))
                kept.push_back(m);
        if (kept.size() < metrics->size())
            notes.push_back("system metrics are " + joined(allMetrics()) + "; left out the rest.");
        o.metrics.reset();
        if (!kept.empty())
            o.metrics = std::move(kept);
    }
    if (list)
        o.list = text::firstCharacters(*list, 80);
    // spotifyURI serves only as a test here; the link is stored in the form the user gave, not as
    // the converted URI.
    if (link) {
        if (MusicControl::spotifyURI(*link)) {
            o.link = text::firstCharacters(*link, 300);
        } else {
            notes.push_back("'" + text::firstCharacters(*link, 40) + "' isn't a Spotify link; left out.");
            o.link.reset();
        }
    }
    // Finiteness is tested first because std::clamp would let a NaN through.
    if (start)
        o.start = std::isfinite(*start) ? std::clamp(*start, 0.0, 23.5) : 0;
    if (end)
        o.end = std::isfinite(*end) ? std::clamp(*end, 0.5, 24.0) : 0.5;
    // This compares the clamped values, so it has to follow both clamps. A start of 18 with an end
    // of 9 gives an end of 19; a start of 23.5 gives 24, because 24.5 is cut back. As start is at
    // most 23.5, the end always lands after it.
    if (o.start && o.end && *o.start >= *o.end)
        o.end = std::min(*o.start + 1, 24.0);
    if (image && !contains(images(), *image))
        o.image.reset();
    // The limit counts base64 characters, and four of them carry three bytes, so the picture
    // itself can have about 120000 bytes. The length is tested first, which spares an oversized
    // text the base64 check.
    if (photo && (photo->size() > 160000 || !base64::isStrict(*photo))) {
        notes.push_back("Picture left out (over 160 KB or not base64).");
        o.photo.reset();
    }
    return o;
}

} // namespace ovra
