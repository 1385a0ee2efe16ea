/*
 * Keeps a list of calendar ids and names in the settings so that it can be read without a
 * scheduler. `publish` connects the scheduler's changes to `store`, which replaces the saved list,
 * and `load` reads it back, giving an empty list if the stored data has the wrong shape.
 */
#include "themes/services/CalendarDirectory.h"

#include "calendar/Meeting.h"
#include "calendar/Scheduler.h"
#include "calendar/Url.h"
#include "platform/Settings.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace ovra {

namespace {
constexpr const char* key = "calendarDirectory";
}

std::string CalendarDirectory::displayName(const std::string& name)
{
    std::string lower = text::asciiLowercased(name);
    bool feed = false;
    for (const char* scheme : {"webcal://", "http://", "https://"})
        feed = feed || lower.rfind(scheme, 0) == 0;
    // Ordinary names come back unchanged, as does an address that can't be parsed or has no host.
    if (!feed)
        return name;
    auto url = Url::parse(name);
    if (!url || !url->host || url->host->empty())
        return name;
    return *url->host;
}

void CalendarDirectory::store(const std::vector<CalendarInfo>& calendars)
{
    if (calendars.empty())
        return;
    Settings::Json list = Settings::Json::array();
    for (const CalendarInfo& calendar : calendars)
        list.push_back({{"id", calendar.accountID + "|" + calendar.googleID}, {"name", displayName(calendar.name)}});
    Settings::standard().set(key, std::move(list));
}

void CalendarDirectory::publish(Scheduler& scheduler)
{
    // The listener is set before the current list is stored, so a change between the two steps
    // still reaches it.
    scheduler.setCalendarListener("calendarDirectory", [](const std::vector<CalendarInfo>& calendars) { store(calendars); });
    store(scheduler.calendars());
}

std::vector<CalendarDirectory::Entry> CalendarDirectory::load()
{
    auto stored = Settings::standard().value(key);
    if (!stored || !stored->is_array())
        return {};
    // One element that isn't an object, or one field that isn't a string, discards the whole list.
    // After this pass the string reads below can't fail on a type; objects without an id or a name
    // are merely skipped.
    for (const auto& element : *stored) {
        if (!element.is_object())
            return {};
        for (const auto& [field, value] : element.items())
            if (!value.is_string())
                return {};
    }
    std::vector<Entry> entries;
    for (const auto& element : *stored)
        if (element.contains("id") && element.contains("name"))
            entries.push_back({element["id"].get<std::string>(), element["name"].get<std::string>()});
    return entries;
}

} // namespace ovra
