// The self-test's board rows, run in pinned zones on days the clocks change and on an ordinary day.
#include "support/CheckRowTesting.h"

#include "board/BoardCalendar.h"
#include "capture/checks/BoardMergeChecks.h"
#include "capture/checks/BoardOrderChecks.h"
#include "capture/checks/NoteConversionChecks.h"
#include "capture/checks/NoteTextChecks.h"
#include "capture/checks/TaskParserChecks.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono;

struct PinnedDay {
    const char* zone;
    sys_days day;
};

// 11:00 UTC falls on the same local date in both zones.
const PinnedDay pinnedDays[] = {
    {"Europe/Berlin", year{2026} / March / 29},   // 23 hours long
    {"Europe/Berlin", year{2026} / March / 28},   // tomorrow is the short day
    {"Europe/Berlin", year{2026} / October / 25}, // 25 hours long
    {"America/New_York", year{2026} / January / 5},
    {"America/New_York", year{2026} / November / 1},
};

class BoardRows : public ::testing::Test {
protected:
    ~BoardRows() override { BoardCalendar::useZone("UTC"); }

    template <class Rows>
    void expectPassingOnEveryDay(Rows rows)
    {
        for (const PinnedDay& d : pinnedDays) {
            SCOPED_TRACE(std::string(d.zone) + " " + std::to_string(d.day.time_since_epoch().count()));
            BoardCalendar::useZone(d.zone);
            testing::expectRowsPass(rows(BoardMoment::of(d.day + hours{11})));
        }
    }
};

TEST_F(BoardRows, ParserMergeAndLabelSync)
{
    expectPassingOnEveryDay([](const BoardMoment& m) {
        CheckRows rows = TaskParserChecks::all(m);
        for (CheckRow& r : BoardMergeChecks::all())
            rows.push_back(std::move(r));
        return rows;
    });
}

TEST_F(BoardRows, OrdersSectionsAndFilters)
{
    expectPassingOnEveryDay([](const BoardMoment& m) { return BoardOrderChecks::all(m); });
}

TEST_F(BoardRows, NoteTextAndConversion)
{
    expectPassingOnEveryDay([](const BoardMoment&) {
        CheckRows rows = NoteTextChecks::all();
        for (CheckRow& r : NoteConversionChecks::all())
            rows.push_back(std::move(r));
        return rows;
    });
}

// The reference moment is noon on the wall clock, whatever the day's length; a time the clocks
// skip becomes the first one after the change, a time they repeat the first of the two.
TEST_F(BoardRows, WallTimesOnDaysTheClocksChange)
{
    struct Case {
        sys_days day;
        int hour, minute;
        sys_seconds expected; // UTC
    };
    const Case cases[] = {
        {year{2026} / March / 29, 12, 0, sys_days{year{2026} / March / 29} + hours{10}},
        {year{2026} / October / 25, 12, 0, sys_days{year{2026} / October / 25} + hours{11}},
        {year{2026} / March / 29, 2, 30, sys_days{year{2026} / March / 29} + hours{1}},
        {year{2026} / October / 25, 2, 30, sys_days{year{2026} / October / 25} + minutes{30}},
    };
    BoardCalendar::useZone("Europe/Berlin");
    for (const Case& c : cases) {
        auto at = BoardCalendar::atTime(c.day + hours{11}, c.hour, c.minute);
        ASSERT_TRUE(at);
        EXPECT_EQ(*at, c.expected) << c.hour << ":" << c.minute;
    }
    // Late in the long day, its noon and its start.
    BoardMoment m = BoardMoment::of(sys_days{year{2026} / October / 25} + hours{22});
    ASSERT_TRUE(m.now && m.today);
    EXPECT_EQ(*m.now, sys_days{year{2026} / October / 25} + hours{11});
    EXPECT_EQ(*m.today, sys_days{year{2026} / October / 24} + hours{22});
}

} // namespace
} // namespace ovra
