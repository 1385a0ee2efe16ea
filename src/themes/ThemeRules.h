#pragma once

#include "platform/Json.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace ovra {

struct Meeting;

// The user's rules that pick a theme by calendar and by time of day.
struct ThemeRules {
    static constexpr const char* settingsKey = "themeRules";  // stored as data (`encode()`)
    std::map<std::string, std::string> byCalendar;  // calendar key → theme id
    bool byTime = false;
    std::string morning = "daylight";
    std::string afternoon = "midnight";
    std::string evening = "dusk";

    bool operator==(const ThemeRules&) const = default;

    // Strict: all five keys present and of their types; throws json::DecodeError.
    static ThemeRules decodeStrict(const json::Value& value);
    // Stored rules, read key by key: a missing or unreadable key keeps its default and the other
    // keys still apply; bytes that aren't a JSON object give the default rules. Never fails.
    static ThemeRules decode(std::string_view bytes);
    // Compact JSON, keys sorted (calendar keys too); empty when encoding fails.
    std::string encoded() const;

    // The theme id the rules give a meeting at a moment: the calendar's rule, else the time of day
    // in the local time zone; "random" as it is; ids no theme has are skipped.
    std::optional<std::string> themeID(const Meeting& meeting, std::chrono::system_clock::time_point at) const;

    // Whether an id may stand in a rule: "random" or the id of an existing theme.
    static bool exists(const std::string& id);
};

// The hour (0...23) of a moment in the process's default time zone.
int localHour(std::chrono::system_clock::time_point at);

} // namespace ovra
