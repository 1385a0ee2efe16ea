/*
 * Builds calendars, meetings and board records from fixed tables and arithmetic on day and item
 * indexes, with no randomness. meetings() walks a span of days and turns templates into meetings
 * through generated(), with remainders of the day offset choosing which ones a day gets. board()
 * varies dates, labels, colours and states by remainders of the item index, so a few dozen items
 * show many combinations. Dates hang from the time passed in.
 */
#include "sample-data/SampleData.h"

#include "board/BoardCalendar.h"
#include "board/BoardStore.h"
#include "calendar/LocalCalendar.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace ovra::SampleData {

const char* const account = "sam.sample@example.com";
const char* const videoLink = "https://meet.google.com/abc";

namespace {

SystemTime plusSeconds(SystemTime t, double seconds)
{
    // The cast drops any fraction finer than the clock's tick.
    return t + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
}

std::string webSite()
{
    std::string_view host = OVRA_WEB_HOST;
    return "https://" + std::string(host.empty() ? "www.example.org" : host);
}

// Calendars by index: 0 Work, 1 Team, 2 Home.
enum Calendar { Work, Team, Home };

Meeting meeting(std::string id, std::string title, SystemTime start, double seconds, Calendar calendar)
{
    // The enum value is the index into calendars(), so both must keep the same order; moving an
    // entry in one alone would give meetings the wrong name and colour.
    const CalendarInfo& info = calendars()[std::size_t(calendar)];
    Meeting m;
    m.id = std::move(id);
    m.title = std::move(title);
    m.start = start;
    m.end = plusSeconds(start, seconds);
    m.calendarName = info.name;
    m.calendarID = info.id();
    m.calendarColor = info.color;
    m.isOrganizer = true;
    return m;
}

// `hour` counts from the start of the day with fractions, so 9.5 is half past nine, and `seconds`
// is the length.
struct Repeating {
    const char* title;
    double hour;
    double seconds;
    Calendar calendar;
    long long attendees;
    bool video;
    bool room;
};

// In the order a day adds them; Climbing is the weekend's only one.
constexpr Repeating standup{"Standup", 9.5, 900, Team, 4, true, false};
constexpr Repeating oneToOne{"1:1 with Nalla", 11, 1800, Work, 2, true, false};
constexpr Repeating roadmap{"Roadmap planning", 13, 5400, Work, 8, true, false};
// Runs from 13:30 to 14:00, inside the roadmap meeting's 13:00 to 14:30. Both are added on the
// same days, so those days show an overlap.
constexpr Repeating hiring{"Hiring sync", 13.5, 1800, Team, 4, true, false};
constexpr Repeating customer{"Customer call: Acme", 15, 3600, Work, 4, true, false};
constexpr Repeating dentist{"Dentist", 17.5, 2700, Home, 0, false, true};
constexpr Repeating climbing{"Climbing", 10, 7200, Home, 0, false, true};

// Offsets from today, both ends included: 35 days.
constexpr int firstDay = -14;
constexpr int lastDay = 20;

Meeting generated(const Repeating& r, SystemTime day, int offset)
{
    char hour[16];
    std::snprintf(hour, sizeof hour, "%.1f", r.hour);
    // The id joins title, day offset and hour: the standup three days ago becomes "Standup-39.5".
    // The offset keeps the repeats of one template apart.
    Meeting m = meeting(r.title + std::to_string(offset) + hour, r.title, plusSeconds(day, r.hour * 3600), r.seconds,
                        r.calendar);
    m.attendeeCount = r.attendees;
    if (r.video)
        m.joinURL = videoLink;
    if (r.room)
        m.location = "Room 4.2";
    m.triggersOverlay = true;
    return m;
}

// `from` is the first day and `to` the day after the last: 0 and 2 cover today and tomorrow. The
// length of 0 passed to meeting() is a filler, since the end is then set by counting days.
Meeting allDay(const std::string& title, SystemTime today, int from, int to, Calendar calendar)
{
    SystemTime start = LocalCalendar::addDays(today, from);
    Meeting m = meeting(title + std::to_string(from), title, start, 0, calendar);
    m.end = LocalCalendar::addDays(today, to);
    m.isAllDay = true;
    return m;
}

const std::array<const char*, 4> labelNames{"Launch", "Home", "Ideas", "Waiting on someone else"};
// board() picks from this with a literal 7, and from the note titles, note bodies and checklist
// lines with 4, 5 and 3. Change a table's size and its remainder together, or entries go unused or
// the index runs past the end.
const std::array<const char*, 7> taskTitles{
    "Send the design review notes",
    "Book a room for Thursday",
    "Reply to Nalla about the launch",
    "Draft the Q1 roadmap",
    "Renew the domain",
    "A task with a long title that has to wrap onto a second line in the rail",
    "Water the plants",
};
const std::array<const char*, 4> noteTitles{"Launch checklist", "Ideas", "", "A long card title that wraps to two lines"};
const std::array<const char*, 3> checklistLines{"Final QA pass", "Store screenshots", "Press kit"};
constexpr const char* taskNote = "From the note it used to be";

std::string repeated(std::string_view text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::array<std::string, 5>& noteBodies()
{
    // Built on the first call and then kept, because some entries are put together at run time.
    static const std::array<std::string, 5> bodies{
        "# Launch plan\n"
        "**Friday**: ship the *beta* to ~~everyone~~ <u>testers</u>\n"
        "- Final QA pass\n"
        "- Press kit, with a long item that wraps onto a second line\n"
        "1. Announce\n"
        "2. Rest\n"
        "More at " + webSite(),
        "Call the printer before 4",
        "The Quiet Orchard\nSalt and Lanterns\nA Map of Small Hours\nThe Glass Meridian",
        "ovra-guest \u00b7 ask Jory for the password",
        repeated("A long note keeps going so the card has to stop at eight lines and say no more. ", 6),
    };
    return bodies;
}

// The number isn't padded: 3 gives "label-003". Labels and the items that refer to them both get
// their ids here, so they match.
std::string labelID(int j) { return "label-00" + std::to_string(j); }

} // namespace

const std::vector<CalendarInfo>& calendars()
{
    static const std::vector<CalendarInfo> list{
        {"work", account, "Work", true, true, "#7986cb", {}, {}},
        {"team", account, "Team", false, true, "#33b679", {}, {}},
        {"home", account, "Home", false, true, "#f6bf26", {}, {}},
    };
    return list;
}

std::vector<Meeting> meetings(SystemTime now)
{
    SystemTime today = LocalCalendar::startOfDay(now);
    std::vector<Meeting> out;
    // Room for 4 + 4 * 35 = 144 meetings; this is a capacity, not a limit.
    out.reserve(4 + 4 * (lastDay - firstDay + 1));

    // Counted from `now` itself rather than from the day, so late in the evening it falls on
    // tomorrow.
    Meeting next = meeting("next", "Weekly design review", plusSeconds(now, 420), 2700, Work);
    next.attendeeCount = 6;
    next.joinURL = videoLink;
    next.triggersOverlay = true;
    out.push_back(std::move(next));
    out.push_back(allDay("Jory out of office", today, 0, 2, Team));
    out.push_back(allDay("Mum's birthday", today, 3, 4, Home));
    out.push_back(allDay("Offsite", today, 8, 10, Work));

    for (int d = firstDay; d <= lastDay; ++d) {
        SystemTime day = LocalCalendar::addDays(today, d);
        int weekday = BoardCalendar::weekday(day);
        // Weekend days get climbing at most; the `continue` keeps the working week's meetings off
        // them.
        if (weekday == 1 || weekday == 7) {
            if (d % 3 == 0)
                out.push_back(generated(climbing, day, d));
            continue;
        }
        out.push_back(generated(standup, day, d));
        if (d % 2 == 0)
            out.push_back(generated(oneToOne, day, d));
        // A C++ remainder takes the sign of its left side: 4 % 3 is 1, but -2 % 3 is -2. This rule
        // and the two below it therefore match no day before today.
        if (d % 3 == 1) {
            out.push_back(generated(roadmap, day, d));
            out.push_back(generated(hiring, day, d));
        }
        if (d % 4 == 2)
            out.push_back(generated(customer, day, d));
        if (d % 5 == 3)
            out.push_back(generated(dentist, day, d));
    }
    return out;
}

BoardRecords::Stored board(int tasks, int notes, SystemTime now)
{
    BoardRecords::Stored stored;
    SystemTime today = BoardCalendar::startOfDay(now);

    stored.labels.reserve(labelNames.size());
    for (int j = 0; j < int(labelNames.size()); ++j)
        stored.labels.push_back({labelID(j), labelNames[std::size_t(j)], double(j), 1, false});

    // A negative count cast to size_t would be huge and make reserve() throw; as 0 it gives an
    // empty list, and the loop doesn't run.
    stored.tasks.reserve(std::size_t(std::max(tasks, 0)));
    for (int l = 0; l < tasks; ++l) {
        BoardRecords::Todo t;
        t.id = "task-000" + std::to_string(l);
        t.title = taskTitles[std::size_t(l % 7)];
        if (l % 5 == 4)
            t.notes = taskNote;
        // Every fourth task has no due date. The others run from yesterday (0 % 6 - 1 = -1) to
        // four days ahead (5 % 6 - 1 = 4).
        if (l % 4 != 3)
            t.due = BoardCalendar::addDays(today, l % 6 - 1);
        t.allDay = l % 7 != 2;
        t.important = l % 6 == 0;
        t.done = l % 9 == 8;
        // `doneAt` is set only together with `done`, on tasks 8, 17, 26 and so on.
        if (t.done)
            t.doneAt = now;
        t.order = l;
        // The first rule wins where both fit: task 6 gets the single label 6 % 4 = 2, while tasks
        // 1 and 11 get three.
        if (l % 3 == 0)
            t.labels = {labelID(l % 4)};
        else if (l % 5 == 1)
            t.labels = {labelID(0), labelID(1), labelID(2)};
        t.createdAt = l;
        t.updatedAt = 1;
        stored.tasks.push_back(std::move(t));
    }

    const std::vector<std::string>& colours = BoardStore::colors();
    stored.notes.reserve(std::size_t(std::max(notes, 0)));
    for (int n = 0; n < notes; ++n) {
        BoardRecords::Note note;
        note.id = "note-000" + std::to_string(n);
        note.title = noteTitles[std::size_t(n % 4)];
        // A note gets either checklist items or a body. Checklists have 3 to 9 lines: note 0 has
        // 3, note 3 has 6 and note 6 has 9.
        if (n % 3 == 0) {
            std::vector<BoardRecords::ChecklistItem> items;
            int count = n % 7 + 3;
            items.reserve(std::size_t(count));
            for (int j = 0; j < count; ++j)
                items.emplace_back("item-" + std::to_string(n) + "-" + std::to_string(j), checklistLines[std::size_t(j % 3)],
                                   j == 0);
            note.items = std::move(items);
        } else {
            // Notes divisible by three don't get here, so the formatted first body appears on
            // notes 5 and 10, not on note 0.
            note.body = noteBodies()[std::size_t(n % 5)];
        }
        note.color = colours[std::size_t(n) % colours.size()];
        // None of these three is archived by the next rule, whose first matches are 5, 11 and 17.
        note.pinned = n == 0 || n == 1 || n == 10;
        note.archived = n % 6 == 5;
        note.order = n;
        // Even notes carry label 0 or 2; notes 1, 11 and 21 carry all four.
        if (n % 2 == 0)
            note.labels = {labelID(n % 4)};
        else if (n % 5 == 1)
            note.labels = {labelID(0), labelID(1), labelID(2), labelID(3)};
        note.createdAt = n;
        // Runs against `createdAt`: note 0 is the oldest by creation and the latest by update, so
        // the two sort orders differ.
        note.updatedAt = 100 - n;
        stored.notes.push_back(std::move(note));
    }
    return stored;
}

BoardRecords::Stored board(int tasks, int notes) { return board(tasks, notes, systemNow()); }

} // namespace ovra::SampleData
