// The sample calendar and board: the fixed meetings, the working week on weekdays, weekends and
// daylight-saving days, and the boards the captures and the performance suite install.
#include "sample-data/SampleData.h"

#include "board/BoardStore.h"
#include "calendar/LocalCalendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Start of a date written as yyyy-mm-dd. The result is dereferenced without a check, so the text
// must be a valid date.
SystemTime day(const char* text) { return *LocalCalendar::dayStart(text); }

// Returns the first meeting with that id, or null when there is none. The pointer goes into list,
// so it holds only while that vector lives unchanged.
const Meeting* withID(const std::vector<Meeting>& list, const std::string& id)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const Meeting& m) { return m.id == id; });
    return it == list.end() ? nullptr : &*it;
}

// Keeps the order of the list, so comparing the result also pins the order of the meetings. "next"
// is left out because it follows now: with now at 08:00 it starts 420 s later, at 08:07, and would
// mix into that day's regular titles.
std::vector<std::string> titlesOn(const std::vector<Meeting>& list, SystemTime dayStart)
{
    std::vector<std::string> titles;
    for (const Meeting& m : list)
        if (!m.isAllDay && m.id != "next" && LocalCalendar::sameDay(m.start, dayStart))
            titles.push_back(m.title);
    return titles;
}

TEST(SampleData, CalendarsOfOneAccount)
{
    const auto& calendars = SampleData::calendars();
    ASSERT_EQ(calendars.size(), 3u);
    EXPECT_EQ(calendars[0].id(), std::string(SampleData::account) + "|work");
    EXPECT_TRUE(calendars[0].isPrimary);
    EXPECT_EQ(calendars[2].color, "#f6bf26");
    for (const auto& c : calendars) {
        EXPECT_EQ(c.accountID, SampleData::account);
        EXPECT_TRUE(c.googleSelected);
        EXPECT_FALSE(c.accessRole);
    }
}

TEST(SampleData, FixedMeetingsComeFirst)
{
    // A time with odd seconds shows that next isn't rounded: it starts 420 s later, at 14:30:05,
    // and ends 2700 s after that, at 15:15:05.
    SystemTime now = day("2026-12-17") + 14h + 23min + 5s;
    auto list = SampleData::meetings(now);
    ASSERT_GE(list.size(), 4u);
    const Meeting& next = list[0];
    EXPECT_EQ(next.id, "next");
    EXPECT_EQ(next.start, now + 420s);
    EXPECT_EQ(next.end, now + 420s + 2700s);
    EXPECT_EQ(next.provider(), "Google Meet");
    EXPECT_EQ(next.calendarID, std::string(SampleData::account) + "|work");
    EXPECT_EQ(next.calendarColor, "#7986cb");
    EXPECT_TRUE(next.triggersOverlay);

    struct AllDay {
        const char* id;
        const char* from;
        const char* to;
        const char* calendar;
    };
    // The id is the title followed by the start's distance in days from now's day: Offsite8 starts
    // on 17 + 8 = 25 December. The end is the midnight after the last day, so 17 to 19 December
    // covers two days.
    const AllDay allDay[] = {{"Jory out of office0", "2026-12-17", "2026-12-19", "Team"},
                             {"Mum's birthday3", "2026-12-20", "2026-12-21", "Home"},
                             {"Offsite8", "2026-12-25", "2026-12-27", "Work"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const Meeting& m = list[i + 1];
        EXPECT_EQ(m.id, allDay[i].id);
        EXPECT_TRUE(m.isAllDay) << m.id;
        EXPECT_FALSE(m.triggersOverlay) << m.id;
        EXPECT_EQ(m.start, day(allDay[i].from)) << m.id;
        EXPECT_EQ(m.end, day(allDay[i].to)) << m.id;
        EXPECT_EQ(m.calendarName, allDay[i].calendar) << m.id;
        EXPECT_FALSE(m.joinURL) << m.id;
    }
}

TEST(SampleData, TheWorkingWeekByDayAndWeekday)
{
    struct Case {
        const char* now;        // the day of now (at 08:00)
        const char* day;        // a day to look at
        std::vector<std::string> titles;
    };
    // d is the distance in days from now's day. The one-to-one is there at d = 0, 6 and -14 and
    // absent at 1 and -13. 2 December is d = -15 and a Wednesday, so its list is empty because the
    // range begins at -14, not because of a weekend.
    const Case cases[] = {
        // A Saturday: only the climb, three days apart.
        {"2026-12-19", "2026-12-19", {"Climbing"}},
        {"2026-12-19", "2026-12-20", {}},
        // A Thursday: today d = 0 is even; d = 1 adds planning and the sync inside it.
        {"2026-12-17", "2026-12-17", {"Standup", "1:1 with Nalla"}},
        {"2026-12-17", "2026-12-18", {"Standup", "Roadmap planning", "Hiring sync"}},
        {"2026-12-17", "2026-12-23", {"Standup", "1:1 with Nalla", "Customer call: Acme"}},
        // Two weeks back only the standup and the one-to-one (d = -14 is even).
        {"2026-12-17", "2026-12-03", {"Standup", "1:1 with Nalla"}},
        {"2026-12-17", "2026-12-04", {"Standup"}},
        // Past the 35 days nothing.
        {"2026-12-17", "2026-12-02", {}},
    };
    for (const Case& c : cases) {
        auto list = SampleData::meetings(day(c.now) + 8h);
        EXPECT_EQ(titlesOn(list, day(c.day)), c.titles) << c.now << " looking at " << c.day;
    }
}

TEST(SampleData, MeetingsStartHoursAfterTheirDaysMidnight)
{
    struct Case {
        const char* now;
        const char* id;  // none expected when the hours are 0
        const char* dayOf;
        std::chrono::minutes afterMidnight;
        // Added to afterMidnight this gives the day's length in minutes: 570 + 870 = 1440 on a
        // plain day, 600 + 780 = 1380 on the 23-hour day and 600 + 900 = 1500 on the 25-hour one.
        std::chrono::minutes beforeNextMidnight;
    };
    // These ids run title, day offset and hours together: Standup09.5 is offset 0 and 9.5 hours,
    // so 9.5 × 60 = 570 minutes, and 1:1 with Nalla-1411.0 is offset -14 and 11.0 hours. The
    // clock-change rows need a local time zone that changes on 29 March and 25 October 2026.
    const Case cases[] = {
        {"2026-12-17", "Standup09.5", "2026-12-17", 570min, 870min},
        {"2026-12-17", "1:1 with Nalla-1411.0", "2026-12-03", 660min, 780min},
        {"2026-12-19", "Climbing010.0", "2026-12-19", 600min, 840min},
        {"2026-12-19", "Climbing-610.0", "2026-12-13", 600min, 840min},
        // Berlin's spring change: a 23-hour day, so 11:00 on the clock.
        {"2026-03-26", "Climbing310.0", "2026-03-29", 600min, 780min},
        // And the autumn one: a 25-hour day, 09:00 on the clock.
        {"2026-10-22", "Climbing310.0", "2026-10-25", 600min, 900min},
        // A Sunday: no dentist although 3 mod 5 is 3.
        {"2026-10-22", "Dentist317.5", "2026-10-25", 0min, 0min},
    };
    for (const Case& c : cases) {
        auto list = SampleData::meetings(day(c.now) + 8h);
        const Meeting* m = withID(list, c.id);
        if (c.afterMidnight == 0min) {
            EXPECT_EQ(m, nullptr) << c.id;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.now << " " << c.id;
        SystemTime midnight = day(c.dayOf);
        EXPECT_EQ(m->start - midnight, c.afterMidnight) << c.id;
        // The next midnight comes from the calendar; adding 24 hours would be an hour off on the
        // days when the clocks change.
        EXPECT_EQ(LocalCalendar::startOfDay(midnight, 1) - m->start, c.beforeNextMidnight) << c.id;
    }
}

TEST(SampleData, NoOneOffMeetingsInThePastAndSharedFields)
{
    SystemTime now = day("2026-12-17") + 8h;
    SystemTime today = day("2026-12-17");
    auto list = SampleData::meetings(now);
    for (const Meeting& m : list) {
        // Compared with midnight, not with now, so a one-off earlier on the current day is
        // allowed.
        if (m.title == "Roadmap planning" || m.title == "Hiring sync" || m.title == "Customer call: Acme" || m.title == "Dentist")
            EXPECT_GE(m.start, today) << m.id;
        EXPECT_TRUE(m.isOrganizer);
        EXPECT_FALSE(m.canModify);
        EXPECT_TRUE(m.calendarGoogleID.empty());
        EXPECT_FALSE(m.notes);
        EXPECT_EQ(m.joinURL.has_value(), m.title != "Dentist" && m.title != "Climbing" && !m.isAllDay) << m.id;
        EXPECT_EQ(m.location.has_value(), m.title == "Dentist" || m.title == "Climbing") << m.id;
    }
    // Shows that the list does reach into the past; the loop above would also pass on a list that
    // began today.
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const Meeting& m) { return m.title == "Standup" && m.start < today; }));
}

TEST(SampleData, TheFourteenTaskBoard)
{
    SystemTime now = day("2026-12-17") + 15h;
    SystemTime today = day("2026-12-17");
    auto board = SampleData::board(14, 12, now);
    ASSERT_EQ(board.tasks.size(), 14u);
    ASSERT_EQ(board.labels.size(), 4u);
    EXPECT_EQ(board.labels[3].name, "Waiting on someone else");
    EXPECT_EQ(board.labels[3].id, "label-003");

    struct Case {
        int index;
        const char* id;
        bool important;
        std::optional<int> dueIn;  // days from today
        bool allDay;
        bool done;
        bool note;
        std::vector<std::string> labels;
    };
    // An id is "task-000" with the bare index appended, so 4 gives task-0004 and 10 gives
    // task-00010. In these rows the due day is index mod 6 minus 1, as in 8 mod 6 - 1 = 1, but 3,
    // 7 and 11, which leave 3 when divided by 4, have none and still count as all-day.
    const Case cases[] = {
        {0, "task-0000", true, -1, true, false, false, {"label-000"}},
        {1, "task-0001", false, 0, true, false, false, {"label-000", "label-001", "label-002"}},
        {2, "task-0002", false, 1, false, false, false, {}},
        {3, "task-0003", false, {}, true, false, false, {"label-003"}},
        {4, "task-0004", false, 3, true, false, true, {}},
        {6, "task-0006", true, -1, true, false, false, {"label-002"}},
        {7, "task-0007", false, {}, true, false, false, {}},
        {8, "task-0008", false, 1, true, true, false, {}},
        {9, "task-0009", false, 2, false, false, true, {"label-001"}},
        {10, "task-00010", false, 3, true, false, false, {}},
        {11, "task-00011", false, {}, true, false, false, {"label-000", "label-001", "label-002"}},
        {12, "task-00012", true, -1, true, false, false, {"label-000"}},
    };
    for (const Case& c : cases) {
        const auto& t = board.tasks[std::size_t(c.index)];
        EXPECT_EQ(t.id, c.id);
        EXPECT_EQ(t.important, c.important) << c.id;
        // The due time is today's midnight moved by calendar days, even where allDay is false, as
        // in task-0002.
        EXPECT_EQ(t.due, c.dueIn ? std::optional<SystemTime>(LocalCalendar::addDays(today, *c.dueIn)) : std::nullopt) << c.id;
        EXPECT_EQ(t.allDay, c.allDay) << c.id;
        EXPECT_EQ(t.done, c.done) << c.id;
        EXPECT_EQ(t.doneAt, c.done ? std::optional<SystemTime>(now) : std::nullopt) << c.id;
        EXPECT_EQ(t.notes.has_value(), c.note) << c.id;
        EXPECT_EQ(t.labels, c.labels) << c.id;
    }
    // The table leaves out tasks 5 and 13. Counting over the whole board shows that neither of
    // them is done.
    EXPECT_EQ(std::count_if(board.tasks.begin(), board.tasks.end(), [](const auto& t) { return t.done; }), 1);
}

TEST(SampleData, TheTwelveNoteBoard)
{
    auto board = SampleData::board(14, 12, day("2026-12-17") + 15h);
    ASSERT_EQ(board.notes.size(), 12u);
    struct Case {
        int index;
        const char* id;
        const char* title;
        std::optional<std::size_t> checklist;
        const char* color;
        bool pinned;
        bool archived;
        std::size_t labels;
    };
    // In these rows titles repeat every four notes and colours every eight: 1, 5 and 9 are all
    // Ideas, and 1 and 9 are both coral. Checklists fall on indexes divisible by 3 and hold index
    // mod 7 + 3 items, so note 9 has 2 + 3 = 5.
    const Case cases[] = {
        {0, "note-0000", "Launch checklist", 3, "default", true, false, 1},
        {1, "note-0001", "Ideas", {}, "coral", true, false, 4},
        {3, "note-0003", "A long card title that wraps to two lines", 6, "sage", false, false, 0},
        {5, "note-0005", "Ideas", {}, "lilac", false, true, 0},
        {6, "note-0006", "", 9, "rose", false, false, 1},
        {7, "note-0007", "A long card title that wraps to two lines", {}, "graphite", false, false, 0},
        {9, "note-0009", "Ideas", 5, "coral", false, false, 0},
        {10, "note-00010", "", {}, "sand", true, false, 1},
        {11, "note-00011", "A long card title that wraps to two lines", {}, "sage", false, true, 4},
    };
    for (const Case& c : cases) {
        const auto& n = board.notes[std::size_t(c.index)];
        EXPECT_EQ(n.id, c.id);
        EXPECT_EQ(n.title, c.title) << c.id;
        EXPECT_EQ(n.items ? std::optional<std::size_t>(n.items->size()) : std::nullopt, c.checklist) << c.id;
        // A note has either a checklist or a body, so the body must be empty exactly where items
        // are set.
        EXPECT_EQ(n.body.empty(), c.checklist.has_value()) << c.id;
        EXPECT_EQ(n.color, c.color) << c.id;
        EXPECT_EQ(n.pinned, c.pinned) << c.id;
        EXPECT_EQ(n.archived, c.archived) << c.id;
        EXPECT_EQ(n.labels.size(), c.labels) << c.id;
        // Falls as the index grows: note 0 has 100, the highest value, and note 11 has 89.
        EXPECT_EQ(n.updatedAt, 100 - c.index) << c.id;
    }
    const auto& first = board.notes[0];
    EXPECT_EQ(first.labels, std::vector<std::string>{"label-000"});
    ASSERT_TRUE(first.items);
    EXPECT_EQ((*first.items)[0].id, "item-0-0");
    EXPECT_TRUE((*first.items)[0].done);
    EXPECT_FALSE((*first.items)[1].done);
    EXPECT_EQ((*first.items)[1].text, "Store screenshots");
    EXPECT_EQ(board.notes[1].body, "Call the printer before 4");
    EXPECT_EQ(board.notes[10].labels, std::vector<std::string>{"label-002"});
    const std::string& plan = board.notes[10].body;
    EXPECT_TRUE(plan.starts_with("# Launch plan\n**Friday**: ship the *beta*")) << plan;
    // Six line breaks make seven lines; the next check takes what follows the last break, the line
    // with the link.
    EXPECT_EQ(std::count(plan.begin(), plan.end(), '\n'), 6);
    EXPECT_TRUE(plan.substr(plan.rfind('\n') + 1).starts_with("More at https://")) << plan;
    EXPECT_EQ(std::count(board.notes[7].body.begin(), board.notes[7].body.end(), '\n'), 3);
    // Notes 4 and 8 aren't in the table, so their bodies are checked here. size counts bytes, not
    // characters.
    EXPECT_EQ(board.notes[4].body.size(), 480u);
    EXPECT_EQ(board.notes[8].body, "ovra-guest \u00b7 ask Jory for the password");
}

TEST(SampleData, EmptyBoardKeepsItsLabels)
{
    auto board = SampleData::board(0, 0);
    EXPECT_TRUE(board.tasks.empty());
    EXPECT_TRUE(board.notes.empty());
    // The labels don't depend on the two counts, so a board without tasks or notes still has all
    // four.
    EXPECT_EQ(board.labels.size(), 4u);
    auto big = SampleData::board(200, 120);
    EXPECT_EQ(big.tasks.back().id, "task-000199");
    EXPECT_EQ(big.notes.back().id, "note-000119");
    EXPECT_LT(big.tasks[10].id, big.tasks[2].id);  // no fixed width: task-00010 sorts before task-0002
}

} // namespace
} // namespace ovra
