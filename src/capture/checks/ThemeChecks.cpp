/*
 * Sends themes through the sharing, library, rule and palette code and compares what comes back
 * with what went in. Each function returns rows whose lambdas run later, so they hold copies or
 * shared pointers, not references to locals. The library and rules rows pass state on through such
 * a shared pointer and must run in list order. They also write to the real theme library and
 * settings.
 */
#include "capture/checks/ThemeChecks.h"

#include "calendar/LocalCalendar.h"
#include "calendar/Meeting.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePalette.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeRules.h"
#include "themes/ThemeSharing.h"
#include "themes/ThemeStyles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace ovra::ThemeChecks {

namespace {

// Counts only exceptions derived from `std::exception`; anything else leaves the row as an
// exception.
template <class Read>
bool throws(Read read)
{
    try {
        read();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

// The designed themes, then the minimal ones without "custom" (the user's own picture).
std::vector<ThemePreset> builtInThemes()
{
    std::vector<ThemePreset> list = ThemePresets::designed();
    for (const ThemePreset& preset : *ThemePresets::minimal(ThemeStyles::Input::customDim()))
        if (preset.id != "custom")
            list.push_back(preset);
    return list;
}

bool hasTheme(const std::string& id)
{
    auto themes = OverlayTheme::all();
    return std::any_of(themes.begin(), themes.end(), [&](const OverlayTheme& t) { return t.id == id; });
}

// The meeting the rules look at: only its calendar and the moment matter.
Meeting ruleMeeting(SystemTime now, std::string calendarID)
{
    Meeting m;
    m.id = "t";
    m.title = "t";
    m.start = now;
    m.end = now;
    m.attendeeCount = 1;
    m.calendarName = "x";
    m.calendarID = std::move(calendarID);
    m.triggersOverlay = true;
    m.isOrganizer = true;
    return m;
}

// The hour of `now`'s day on the local clock, also on a day when the clocks change.
SystemTime todayAt(SystemTime now, int hour)
{
    // Elapsed hours and clock hours differ when the clocks change earlier that day. With an hour
    // skipped, midnight plus 9 hours reads 10, and the next line adds 9 - 10 = -1 hour to land on
    // 9. With an hour repeated it reads 8 and one hour is added.
    SystemTime t = LocalCalendar::startOfDay(now) + std::chrono::hours(hour);
    return t + std::chrono::hours(hour - localHour(t));
}

} // namespace

CheckRows roundTrips()
{
    CheckRows rows;
    for (const ThemePreset& theme : builtInThemes()) {
        // The theme is captured by value because the list it comes from is gone when the row runs.
        rows.push_back({"file round trip: " + theme.name, [theme] {
                            auto bytes = ThemeSharing::fileData(theme.name, theme.style);
                            if (!bytes)
                                return seen(false, "no file");
                            ThemeSharing::Shared read = ThemeSharing::read(*bytes);
                            return seen(read.style == theme.style && read.name == theme.name, read.name);
                        }});
        rows.push_back({"link round trip: " + theme.name, [theme] {
                            auto link = ThemeSharing::link(theme.name, theme.style);
                            // Built by hand so that the name can carry the link's length, which is
                            // known only once the row has run; a missing link counts as 0
                            // characters and fails.
                            RowResult r;
                            r.name = "link round trip: " + theme.name + " (" + std::to_string(link ? link->size() : 0) + " chars)";
                            r.passed = link && ThemeSharing::readLink(*link).style == theme.style;
                            return r;
                        }});
    }
    return rows;
}

CheckRows refusals()
{
    return {
        {"rejects non-JSON", [] { return seen(throws([] { ThemeSharing::read("not json"); })); }},
        {"rejects newer format",
         [] { return seen(throws([] { ThemeSharing::read(R"({"format":2,"name":"x","style":{}})"); })); }},
        {"rejects bad link", [] { return seen(throws([] { ThemeSharing::readLink("ovra://theme?d=%%%"); })); }},
        {"rejects other schemes",
         [] { return seen(throws([] { ThemeSharing::readLink("https://example.org/theme?d=abc"); })); }},
        {"cleans hostile values",
         [] {
             // Out-of-range or unknown values must not make the read throw; they are repaired one
             // by one. The title size 9999 comes down to 110, the dim -4 goes up to 0, the accent
             // returns to its default, the effect becomes "none", and both pictures and the sound
             // are dropped.
             ThemeStyle s = ThemeSharing::read(
                                R"({"name":"x","style":{"titleSize":9999,"dim":-4,"accent":"red","effect":"rm -rf",)"
                                R"("bundledImage":"../../etc","sound":"nope","imagePath":"/etc/passwd"}})")
                                .style;
             return seen(s.titleSize == 110 && s.dim == 0 && s.accent == ThemeStyle{}.accent && s.effect == "none" &&
                             !s.bundledImage && !s.sound && !s.imagePath,
                         s.encoded());
         }},
        {"rejects huge files", [] {
             // One byte over the limit, the shortest input that exceeds it.
             std::string huge(ThemeSharing::maxFileBytes + 1, '\0');
             return seen(throws([&] { ThemeSharing::read(huge); }));
         }},
    };
}

CheckRows library()
{
    struct Ids {
        std::string first, second;
    };
    // Filled by the add rows and read by the later ones, so running a single row or changing the
    // order leaves an id empty.
    auto ids = std::make_shared<Ids>();
    return {
        {"library add",
         [ids] {
             // Needs at least one designed theme, as `front` on an empty list is undefined.
             ids->first = ThemeLibrary::add("Test theme", ThemePresets::designed().front().style);
             OverlayTheme t = OverlayTheme::named(ids->first);
             return seen(t.tier == ThemeTier::Custom && t.name == "Test theme", t.name);
         }},
        {"library rename",
         [ids] {
             ThemeLibrary::update(ids->first, std::nullopt, "Renamed");
             OverlayTheme t = OverlayTheme::named(ids->first);
             // The id must survive the rename, since the settings and the rules refer to themes by
             // id.
             return seen(t.id == ids->first && t.name == "Renamed", t.name);
         }},
        {"unique names",
         [ids] {
             // The first theme already has this name after the row above, so the new one must
             // become "Renamed 2".
             ids->second = ThemeLibrary::add("Renamed", ThemeStyle{});
             OverlayTheme t = OverlayTheme::named(ids->second);
             return seen(t.id == ids->second && t.name == "Renamed 2", t.name);
         }},
        {"library delete",
         [ids] {
             // Removes both themes, so that repeated runs don't pile up copies in the user's
             // library.
             ThemeLibrary::remove(ids->first, false);
             ThemeLibrary::remove(ids->second, false);
             return seen(!hasTheme(ids->first));
         }},
    };
}

CheckRows rules(SystemTime now)
{
    // Shared with `pick`, so the change the last row makes to `byCalendar` is seen by its next
    // call. That row must stay last: after it, "cal-1" no longer leads to "paper".
    auto rules = std::make_shared<ThemeRules>();
    rules->byCalendar = {{"cal-1", "paper"}};
    rules->byTime = true;
    rules->morning = "zen";
    rules->afternoon = "ink";
    rules->evening = "nebula";
    // The hour reaches the rules through the second argument; the meeting itself starts at `now`
    // whatever the hour.
    auto pick = [rules, now](const char* calendar, int hour) {
        return rules->themeID(ruleMeeting(now, calendar), todayAt(now, hour)).value_or("none");
    };
    return {
        {"calendar rule wins",
         [pick] {
             // None of the ids expected below is "midnight", so a row can't pass merely by getting
             // the theme in use.
             Settings::standard().set("theme", "midnight");
             std::string id = pick("cal-1", 9);
             return seen(id == "paper", id);
         }},
        {"time of day rules",
         [pick] {
             // One hour from each part of the day: 9 gives "zen", 15 gives "ink" and 20 gives
             // "nebula".
             std::string seenIDs = pick("", 9) + " " + pick("", 15) + " " + pick("", 20);
             return seen(seenIDs == "zen ink nebula", seenIDs);
         }},
        {"missing theme falls through", [rules, pick] {
             // A calendar rule naming a theme that doesn't exist must not end the search; at 9 the
             // morning rule answers instead.
             rules->byCalendar["cal-1"] = "my-deleted";
             std::string id = pick("cal-1", 9);
             return seen(id == "zen", id);
         }},
    };
}

CheckRows palette()
{
    if (!ThemeImages::bundled("lofi"))
        return {};
    return {{"palette has 5 colours", [] {
                 // The picture may be stored in either format; the PNG path is used only when
                 // there is no JPEG.
                 std::string path = ThemeImages::resourceFolder() + "/lofi.jpg";
                 if (!std::filesystem::exists(path))
                     path = ThemeImages::resourceFolder() + "/lofi.png";
                 std::vector<ThemePalette::Swatch> swatches = ThemePalette::extractFromFile(path, 5);
                 // The shares are fractions of the picture and must add up to 1, within 0.01 for
                 // rounding.
                 double total = 0;
                 for (const auto& s : swatches)
                     total += s.share;
                 // Shown in the row's details only; the colours it picks don't decide whether the
                 // row passes.
                 ThemeStyle applied = ThemePalette::apply(swatches, ThemeStyle{});
                 RowResult r = seen(swatches.size() == 5 && std::abs(total - 1) < 0.01,
                                    std::to_string(swatches.size()) + " colours, shares " + std::to_string(total));
                 r.details.push_back("lofi \u2192 accent " + applied.accent + ", text " + applied.text + ", tint " + applied.tint);
                 return r;
             }}};
}

} // namespace ovra::ThemeChecks
