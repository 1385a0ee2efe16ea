// The self-test's widget rows, run as this suite's cases; the rows that read the day run on Berlin's
// two clock-change days and in New York.
#include "capture/checks/WidgetChecks.h"

#include "calendar/LocalCalendar.h"
#include "platform/VirtualLoop.h"
#include "support/CheckRowTesting.h"
#include "support/TestSetup.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetsLayer.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// The shared widget data keeps the loop it was made with.
void useLastingLoop()
{
    static VirtualLoop loop;
    MainLoop::setMain(&loop);
}

TEST(WidgetCheckRows, ModelCleaningRoundTripsOldKindsAndHome) { testing::expectRowsPass(WidgetChecks::model()); }

TEST(WidgetCheckRows, ResizeHomeZoneAndWidgetDataOnEveryDay)
{
    useLastingLoop();
    struct PinnedDay {
        const char* zone;
        const char* day;
    };
    for (const PinnedDay& d : {PinnedDay{"Europe/Berlin", "2026-03-29"}, PinnedDay{"Europe/Berlin", "2026-10-25"},
                               PinnedDay{"America/New_York", "2026-11-01"}, PinnedDay{"America/New_York", "2026-07-14"}}) {
        SCOPED_TRACE(std::string(d.zone) + " " + d.day);
        testing::pinZone(d.zone);
        WidgetData::Shown before = WidgetData::shared().shown();
        testing::expectRowsPass(WidgetChecks::resizeAndData(*LocalCalendar::dayStart(d.day) + 14h));
        EXPECT_EQ(WidgetData::shared().shown().today, before.today);
    }
    testing::pinZone("Europe/Berlin");
    MainLoop::setMain(nullptr);
}

TEST(WidgetCheckRows, ArrangeKeepsTheClearZoneFree)
{
    // A widget placed over the clock and agenda moves out of the zone the check asks about.
    WidgetSpot spot(WidgetKind::Weather, 0.1, 0.1);
    spot.w = 100;
    spot.h = 60;
    Size page{1440, 900};
    Rect agenda{100, 60, 200, 100};
    auto arranged = WidgetsLayer::arrange({spot}, page, agenda);
    ASSERT_EQ(arranged.size(), 1u);
    Rect frame = WidgetsLayer::frame(arranged[0], page);
    Rect zone = *WidgetsLayer::clearZone(agenda);
    EXPECT_TRUE(frame.intersected(zone).isEmpty()) << frame.x << "," << frame.y;
}

} // namespace
} // namespace ovra
