/*
 * Checks how OverlayOptions::current() turns stored settings into usable values: what it gives
 * when nothing is stored, and how it treats values of the wrong type or out of range.
 */
#include "ThemeTesting.h"

#include "themes/OverlayOptions.h"

#include <nlohmann/json.hpp>

namespace ovra::testing {
namespace {

class OverlayOptionsReading : public ThemeSettingsTest {};

TEST_F(OverlayOptionsReading, NothingStoredGivesTheFallbacks)
{
    // The values are, in order: ring countdown, attendees, calendar, snooze minutes, lead minutes.
    EXPECT_EQ(OverlayOptions::current(), (OverlayOptions{false, true, true, 1, 0}));
}

TEST_F(OverlayOptionsReading, EachSettingByItsRule)
{
    using Json = Settings::Json;
    struct Case {
        const char* key;
        Json value;
        OverlayOptions expected;
    };
    // A value of the wrong type gives the fallback, and "ring" must match in case. Snooze minutes
    // are at least 1 and lose their fraction, so 7.9 gives 7; lead minutes stay within 0 and 1440.
    const Case cases[] = {
        {"countdownStyle", "ring", {true, true, true, 1, 0}},
        {"countdownStyle", "Ring", {false, true, true, 1, 0}},
        {"countdownStyle", true, {false, true, true, 1, 0}},
        {"showAttendees", false, {false, false, true, 1, 0}},
        {"showAttendees", "no", {false, true, true, 1, 0}},
        {"showCalendar", false, {false, true, false, 1, 0}},
        {"showCalendar", 0, {false, true, true, 1, 0}},
        {"snoozeMinutes", 0, {false, true, true, 1, 0}},
        {"snoozeMinutes", 1, {false, true, true, 1, 0}},
        {"snoozeMinutes", -5, {false, true, true, 1, 0}},
        {"snoozeMinutes", 2, {false, true, true, 2, 0}},
        {"snoozeMinutes", 15, {false, true, true, 15, 0}},
        {"snoozeMinutes", 7.9, {false, true, true, 7, 0}},
        {"leadMinutes", -3, {false, true, true, 1, 0}},
        {"leadMinutes", 1e9, {false, true, true, 1, 1440}},
        {"leadMinutes", 5, {false, true, true, 1, 5}},
    };
    for (const Case& c : cases) {
        // Without clearing first, the value of an earlier row would still count in the next one.
        settings().removePersistentDomain();
        settings().set(c.key, c.value);
        EXPECT_EQ(OverlayOptions::current(), c.expected) << c.key << " = " << c.value.dump();
    }
}

} // namespace
} // namespace ovra::testing
