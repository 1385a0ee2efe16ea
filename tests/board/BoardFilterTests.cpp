/*
 * Pins down how board tasks and notes are ordered, put into sections, given headings and matched
 * by filters, mostly with small hand-built records whose one-letter ids make the resulting order
 * readable as a string. The fixture supplies a fixed morning in January 2026, and both times are
 * passed into the section sort, so results do not depend on the machine's clock. The calendar's
 * zone is shared state: a test that needs another zone switches it first, and the fixture puts UTC
 * back afterwards.
 */
#include "board/BoardCalendar.h"
#include "board/BoardFilter.h"
#include "capture/checks/BoardOrderChecks.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using Todo = BoardRecords::Todo;
using Note = BoardRecords::Note;
using Date = BoardRecords::Date;
using namespace std::chrono;

class BoardSorts : public ::testing::Test {
protected:
    BoardSorts() { BoardCalendar::useZone("UTC"); }
    // A test may leave Berlin or Santiago set. The next fixture already calls startOfDay while its
    // members are initialised, before its constructor body runs, so the zone has to be put back
    // here.
    ~BoardSorts() override { BoardCalendar::useZone("UTC"); }

    const Date now = sys_days{year{2026} / January / 5} + hours{9};
    const Date today = BoardCalendar::startOfDay(now);

    std::vector<Todo> exampleTasks() const { return BoardOrderChecks::sampleTasks(today); }
    static std::vector<Note> exampleNotes() { return BoardOrderChecks::sampleNotes(); }

    template <class T>
    static std::string ids(const std::vector<T>& list)
    {
        std::string out;
        for (const auto& item : list)
            out += item.id;
        return out;
    }
};

// With now at 09:00, a timed task due at 08:30 is overdue unless done, while one due exactly at
// 09:00 still belongs to today. An all-day task is judged by its day, not by the hour, and being
// done does not lift yesterday's task out of Overdue.
TEST_F(BoardSorts, SectionEdges)
{
    struct Case {
        const char* name;
        Date due;
        bool allDay, done;
        const char* section;
    };
    const Case cases[] = {
        {"done and due yesterday", BoardCalendar::addDays(today, -1), true, true, "Overdue"},
        {"timed earlier today", now - minutes(30), false, false, "Overdue"},
        {"timed earlier today, done", now - minutes(30), false, true, "Today"},
        {"timed exactly now", now, false, false, "Today"},
        {"start of tomorrow", BoardCalendar::addDays(today, 1), false, false, "Upcoming"},
        {"all day today", today, true, false, "Today"},
    };
    for (const auto& c : cases) {
        Todo t;
        t.id = "t";
        t.due = c.due;
        t.allDay = c.allDay;
        t.done = c.done;
        auto sections = BoardSort::sections({t}, today, now);
        // One task must give exactly one section, so empty sections are not returned. The
        // assertion also guards the [0] below, and a failure ends the whole table.
        ASSERT_EQ(sections.size(), 1u) << c.name;
        EXPECT_EQ(sections[0].first, c.section) << c.name;
    }
}

TEST_F(BoardSorts, TomorrowIsACalendarDayAcrossDaylightSaving)
{
    BoardCalendar::useZone("Europe/Berlin");
    // 29 March 2026 lasts 23 hours in Berlin.
    Date noon = sys_days{year{2026} / March / 29} + hours{10};
    Date start = BoardCalendar::startOfDay(noon);
    EXPECT_EQ(start, sys_days{year{2026} / March / 28} + hours{23});
    Todo t;
    t.id = "t";
    // The day starts at 23:00 UTC on the 28th and ends at 22:00 UTC on the 29th. This task is due
    // at 22:30 UTC, so adding a flat 24 hours to find tomorrow would wrongly leave it in Today.
    t.due = start + hours{23} + minutes{30};  // 00:30 on the 30th
    EXPECT_EQ(BoardSort::sections({t}, start, noon)[0].first, "Upcoming");
}

// Days already asked about are answered from what was kept; each answer is the one a fresh
// calendar gives, around changes of the clocks at 02:00, at midnight and back to a midnight twice.
TEST_F(BoardSorts, StartOfDayKeptAnswersAreFreshAnswers)
{
    struct Case {
        const char* zone;
        sys_days day; // in UTC, the day the clocks change
    };
    const Case cases[] = {
        {"Europe/Berlin", year{2026} / March / 29}, {"Europe/Berlin", year{2026} / October / 25},
        {"America/Havana", year{2024} / March / 10}, {"America/Havana", year{2024} / November / 3},
        {"Asia/Beirut", year{2024} / March / 31}, {"Asia/Beirut", year{2024} / October / 27},
        {"America/Santiago", year{2024} / April / 7}, {"America/Santiago", year{2024} / September / 8},
    };
    for (const Case& c : cases) {
        std::vector<Date> instants;
        // In each listed zone this span holds the whole local day of the change and the days
        // before and after it: 84 hours in steps of 20 minutes, 252 instants.
        for (Date t = c.day - hours{30}; t < c.day + hours{54}; t += minutes{20})
            instants.push_back(t);
        std::vector<Date> fresh;
        for (Date t : instants) {
            BoardCalendar::useZone(c.zone); // forgets every day kept
            fresh.push_back(BoardCalendar::startOfDay(t));
        }
        // Asked again in an order that hops between the days, twice over.
        BoardCalendar::useZone(c.zone);
        for (int round = 0; round < 2; ++round)
            for (std::size_t k = 0; k < instants.size(); ++k) {
                // 37 shares no factor with 252, so each round visits every instant once, in jumps
                // of 12 hours 20 minutes. Another span or step must keep that true, or some
                // instants are skipped.
                std::size_t i = (k * 37) % instants.size();
                EXPECT_EQ(BoardCalendar::startOfDay(instants[i]), fresh[i])
                    << c.zone << " at " << duration_cast<minutes>(instants[i] - c.day).count() << " min, round " << round;
            }
    }
}

TEST_F(BoardSorts, TaskTiesAndFallbacks)
{
    Todo a, b, c;
    a.id = "a", a.order = 1, a.due = today;
    b.id = "b", b.order = 1, b.due = today;
    // Order and due date are equal, so the tasks stay as they were given; falling back to the id
    // would give "ab".
    EXPECT_EQ(ids(BoardSort::tasks({b, a}, TaskSort::Smart)), "ba");
    EXPECT_EQ(ids(BoardSort::tasks({b, a}, TaskSort::Due)), "ba");
    a.createdAt = 0, a.updatedAt = 50;
    b.createdAt = 40;
    c.id = "c", c.createdAt = 40;
    // With createdAt at zero, a is ranked by its updatedAt of 50, ahead of the two created at 40.
    // Those two come out as c, b although b was given first, so this tie is not settled by input
    // order.
    EXPECT_EQ(ids(BoardSort::tasks({b, a, c}, TaskSort::Newest)), "acb");
    // Code point order, no numbers: "item 10" before "item 9"; lower-cased, trimmed.
    a.title = "item 9", b.title = " Item 10", c.title = "";
    EXPECT_EQ(ids(BoardSort::tasks({a, b, c}, TaskSort::Alpha)), "cba");
}

TEST_F(BoardSorts, UnknownColoursSortAmongDefault)
{
    Note x, y, z;
    x.id = "x", x.color = "Sky", x.updatedAt = 5;
    y.id = "y", y.color = "default", y.updatedAt = 3;
    z.id = "z", z.color = "coral", z.updatedAt = 9;
    // "Sky" with a capital is no known colour, so x ranks with the default notes and precedes y by
    // its later update, 5 against 3. Colour outranks recency: z is the newest and still comes
    // last.
    EXPECT_EQ(ids(BoardSort::notes({z, y, x}, NoteSort::Color)), "xyz");
}

TEST_F(BoardSorts, Headings)
{
    Note n;
    n.title = "  ";
    n.body = "**body**";
    EXPECT_EQ(BoardSort::heading(n), "**body**");
    // Once there are items, the first one's text replaces the body, even when it is blank. A title
    // with visible text wins over both and is returned untrimmed.
    n.items = std::vector<BoardRecords::ChecklistItem>{BoardRecords::ChecklistItem(" ")};
    EXPECT_EQ(BoardSort::heading(n), " ");
    n.title = " T ";
    EXPECT_EQ(BoardSort::heading(n), " T ");
}

// The filter fields the self-test's rows leave out, on their notes.
TEST_F(BoardSorts, NoteFilterTable)
{
    auto notes = exampleNotes();
    auto filter = [](auto change) {
        BoardFilter f;
        change(f);
        return f;
    };
    // Asking for archived notes swaps the set rather than widening it: "d" alone, not "abd". A
    // query of only white space filters nothing out.
    const std::pair<BoardFilter, const char*> cases[] = {
        {filter([](BoardFilter& f) { f.kind = BoardFilter::Kind::Text; }), "ab"},
        {filter([](BoardFilter& f) { f.kind = BoardFilter::Kind::Text, f.archived = true; }), "d"},
        {filter([](BoardFilter& f) { f.query = " \n "; }), "abc"},
        {filter([](BoardFilter& f) { f.query = "ZEB"; }), "a"},
    };
    for (const auto& [f, expected] : cases) {
        std::string got;
        for (const auto& n : notes)
            if (f.matches(n))
                got += n.id;
        EXPECT_EQ(got, expected) << "query '" << f.query << "'";
    }
}

TEST_F(BoardSorts, SearchFindsWordsNotMarksAndKeepsAccents)
{
    Note n;
    n.id = "n";
    n.body = "Buy **fresh** [milk](https://example.com/milk)";
    BoardFilter f;
    // "fresh milk" runs across the end of the bold text and the start of the link, so it is found
    // only if the marks are removed before matching.
    for (const char* found : {"fresh milk", "buy", "MILK"}) {
        f.query = found;
        EXPECT_TRUE(f.matches(n)) << found;
    }
    for (const char* missed : {"**", "example.com"}) {
        f.query = missed;
        EXPECT_FALSE(f.matches(n)) << missed;
    }
    // The bytes are UTF-8 for a small and a capital e with acute: case is folded beyond ASCII, but
    // the accent still counts.
    n.body = "caf\xc3\xa9";
    f.query = "CAF\xc3\x89";
    EXPECT_TRUE(f.matches(n));
    f.query = "cafe";
    EXPECT_FALSE(f.matches(n));
}

TEST_F(BoardSorts, TaskFilterIgnoresNoteOnlyFields)
{
    auto tasks = exampleTasks();
    BoardFilter noteOnly;
    noteOnly.archived = true;
    noteOnly.color = "sky";
    noteOnly.kind = BoardFilter::Kind::List;
    for (const auto& t : tasks)
        EXPECT_TRUE(noteOnly.matches(t));
    Todo withNotes;
    withNotes.notes = "Ask about Parking";
    noteOnly.query = "parking";
    EXPECT_TRUE(noteOnly.matches(withNotes));
}

TEST(BoardSortSettings, StoredValuesThatAreNoOrderReadAsTheDefault)
{
    EXPECT_EQ(taskSortFromSetting("Smart"), TaskSort::Smart);
    // "ALPHA" shows that names match by exact case, since it would otherwise give Alpha; "Smart"
    // gives the same result either way.
    EXPECT_EQ(taskSortFromSetting("ALPHA"), TaskSort::Smart);
    EXPECT_EQ(taskSortFromSetting("manual"), TaskSort::Manual);
    EXPECT_EQ(noteSortFromSetting("Color"), NoteSort::Recent);
    EXPECT_EQ(noteSortFromSetting("color"), NoteSort::Color);
    EXPECT_TRUE(grouped(TaskSort::Due));
    EXPECT_FALSE(grouped(TaskSort::Alpha));
    // Unlike the sort settings, an unknown kind has no default to fall back on and yields no
    // value.
    EXPECT_FALSE(BoardFilter::kindFromRaw("List"));
    EXPECT_EQ(BoardFilter::kindFromRaw("list"), BoardFilter::Kind::List);
}

} // namespace
} // namespace ovra
