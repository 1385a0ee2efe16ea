/*
 * Reads and writes the user's theme rules and applies them to a meeting. Stored bytes go through
 * the forgiving decode(), while decodeStrict() throws at the first thing that is wrong. themeID()
 * gathers the matching rules in order of priority, using localHour() for the time of day, and
 * returns the first id that exists() accepts.
 */
#include "themes/ThemeRules.h"

#include "calendar/Meeting.h"
#include "platform/CHandle.h"
#include "themes/OverlayTheme.h"

#include <nlohmann/json.hpp>
#include <unicode/timezone.h>
#include <unicode/ucal.h>

#include <memory>

namespace ovra {

namespace {

// Throws on the first value that isn't text, unlike decode(), which skips such an entry and keeps
// the others.
std::map<std::string, std::string> calendarMap(const json::Value& value, std::string_view key)
{
    const json::Value& object = json::object(value, key);
    std::map<std::string, std::string> map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map[it.key()] = json::text(it.value(), it.key());
    return map;
}

} // namespace

ThemeRules ThemeRules::decodeStrict(const json::Value& value)
{
    if (!value.is_object())
        json::fail("", "expected an object");
    ThemeRules rules;
    rules.byCalendar = calendarMap(json::require(value, "byCalendar"), "byCalendar");
    rules.byTime = json::flag(json::require(value, "byTime"), "byTime");
    rules.morning = json::text(json::require(value, "morning"), "morning");
    rules.afternoon = json::text(json::require(value, "afternoon"), "afternoon");
    rules.evening = json::text(json::require(value, "evening"), "evening");
    return rules;
}

ThemeRules ThemeRules::decode(std::string_view bytes)
{
    ThemeRules rules;
    json::Value value;
    if (bytes.empty() || !json::parse(bytes, value) || !value.is_object())
        return rules;
    // Each key on its own, so one damaged key doesn't cost the others.
    auto each = [&](std::string_view key, auto&& read) {
        // A missing key returns before the reader runs. The readers assign only after json::flag
        // or json::text has succeeded, so a throw leaves the default untouched.
        const json::Value* member = json::find(value, key);
        if (!member)
            return;
        try {
            read(*member);
        } catch (const json::DecodeError&) {
        }
    };
    each("byCalendar", [&](const json::Value& v) {
        if (!v.is_object())
            return;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it.value().is_string())
                rules.byCalendar[it.key()] = it.value().get<std::string>();
    });
    each("byTime", [&](const json::Value& v) { rules.byTime = json::flag(v, "byTime"); });
    each("morning", [&](const json::Value& v) { rules.morning = json::text(v, "morning"); });
    each("afternoon", [&](const json::Value& v) { rules.afternoon = json::text(v, "afternoon"); });
    each("evening", [&](const json::Value& v) { rules.evening = json::text(v, "evening"); });
    return rules;
}

// The members are written in alphabetical order by hand, and std::map yields the calendar keys
// sorted, so equal rules give equal bytes. Put a new member in its alphabetical place.
std::string ThemeRules::encoded() const
{
    try {
        json::Writer writer({.pretty = false, .sortKeys = true});
        writer.beginObject();
        writer.member("afternoon", afternoon);
        writer.key("byCalendar");
        writer.beginObject();
        for (const auto& [key, id] : byCalendar)
            writer.member(key, id);
        writer.endObject();
        writer.member("byTime", byTime);
        writer.member("evening", evening);
        writer.member("morning", morning);
        writer.endObject();
        return writer.take();
    } catch (const std::exception&) {
        return {};
    }
}

// Goes through an ICU calendar opened for the default zone, so daylight saving is taken into
// account. A failure gives 0, which themeID() treats as morning.
int localHour(std::chrono::system_clock::time_point at)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    CHandle<UCalendar, ucal_close> calendar(
        ucal_open(zoneID.getBuffer(), zoneID.length(), nullptr, UCAL_GREGORIAN, &status));
    if (U_FAILURE(status))
        return 0;
    double millis = double(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
    // ICU calls do nothing once the status holds a failure, so one check after both calls is
    // enough.
    ucal_setMillis(calendar.get(), millis, &status);
    int hour = ucal_get(calendar.get(), UCAL_HOUR_OF_DAY, &status);
    return U_FAILURE(status) ? 0 : hour;
}

std::optional<std::string> ThemeRules::themeID(const Meeting& meeting, std::chrono::system_clock::time_point at) const
{
    // Points at strings owned by these rules, which don't change during the call, so no id is
    // copied until one is returned.
    std::vector<const std::string*> candidates;
    if (!byCalendar.empty()) {
        auto hit = byCalendar.find(meeting.calendarID);
        if (hit != byCalendar.end())
            candidates.push_back(&hit->second);
    }
    if (byTime) {
        int hour = localHour(at);
        // Hours 0 to 11 are morning, 12 to 16 afternoon and 17 to 23 evening: 16:59 has hour 16
        // and is still afternoon.
        candidates.push_back(hour < 12 ? &morning : hour < 17 ? &afternoon : &evening);
    }
    // A calendar rule whose theme is gone falls through to the time rule. With byTime off there is
    // no second candidate and the result is nothing.
    for (const std::string* id : candidates)
        if (exists(*id))
            return *id;
    return std::nullopt;
}

bool ThemeRules::exists(const std::string& id)
{
    if (id == "random")
        return true;
    return OverlayTheme::exists(id);
}

} // namespace ovra
