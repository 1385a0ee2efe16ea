// The self-test's theme and layout rows, run as this suite's cases; the rows that read the day run
// on Berlin's two clock-change days and in New York.
#include "capture/checks/LayoutChecks.h"
#include "capture/checks/ThemeChecks.h"

#include "calendar/LocalCalendar.h"
#include "support/CheckRowTesting.h"
#include "support/TestSetup.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

struct PinnedDay {
    const char* zone;
    const char* day;
};
const PinnedDay pinnedDays[] = {{"Europe/Berlin", "2026-03-29"}, {"Europe/Berlin", "2026-10-25"}, {"America/New_York", "2026-07-14"}};

TEST(ThemeCheckRows, BuiltInThemesSurviveFilesAndLinksUnchanged) { testing::expectRowsPass(ThemeChecks::roundTrips()); }

TEST(ThemeCheckRows, TheLibraryAddsRenamesWithUniqueNamesAndDeletes) { testing::expectRowsPass(ThemeChecks::library()); }

TEST(ThemeCheckRows, CalendarRulesBeforeTimeOfDayOnEveryDay)
{
    for (const PinnedDay& d : pinnedDays) {
        SCOPED_TRACE(std::string(d.zone) + " " + d.day);
        testing::pinZone(d.zone);
        for (auto hour : {0h, 8h, 23h})
            testing::expectRowsPass(ThemeChecks::rules(*LocalCalendar::dayStart(d.day) + hour));
    }
    testing::pinZone("Europe/Berlin");
}

TEST(ThemeCheckRows, TheLofiPictureGivesFiveColours)
{
    CheckRows rows = ThemeChecks::palette();
    ASSERT_EQ(rows.size(), 1u);
    testing::expectRowsPass(rows);
    EXPECT_TRUE(rows[0].run().details.at(0).starts_with("lofi \u2192 accent #"));
}

TEST(LayoutCheckRows, PlacementsAndGridsFromForeignJson) { testing::expectRowsPass(LayoutChecks::all()); }

} // namespace
} // namespace ovra
