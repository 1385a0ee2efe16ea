/*
 * Checks MacCalendars against real .ics files, playing the part of another program by writing some
 * of them directly. Results are compared both as meetings and as the text left on disk. The
 * fixture builds its store on first use and finishes fetches by turning a VirtualLoop. Reading odd
 * files happens in child processes, where a hang or runaway memory can't take the test run down.
 * The last test connects the store to a Scheduler, from a changed file to a meeting that is
 * offered.
 */
#include "LocalCalendarTesting.h"

#include "calendar/CalendarError.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/AuthError.h"
#include "calendar/local/MacCalendars.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/SystemSignals.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>

namespace ovra {
namespace {

namespace fs = std::filesystem;
using test::utc;

// Calendar ids are built from this, a bar and the folder's name.
constexpr const char* accountID = "mac:Calendars on this Mac";

std::vector<std::string> icsFiles(const std::string& folder)
{
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".ics")
            out.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted for the tests.
    std::sort(out.begin(), out.end());
    return out;
}

// Wraps events in a calendar. Tests write them with plain \n, while iCalendar lines end in CRLF.
std::string calendarText(const std::string& body)
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Program//EN\r\n" + body + "END:VCALENDAR\r\n";
    // The optional \r keeps the line ends that are already CRLF from getting a second one.
    return std::regex_replace(text, std::regex("\r?\n"), "\r\n");
}

class MacCalendarsTest : public testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // The path is only named, not created, so that the store meets a missing folder on its
        // first use.
        root = scratch.path() + "/calendars";
    }
    void TearDown() override
    {
        // Work that is still queued runs now, while the store and the main loop are there.
        loop.runUntilIdle();
        MainLoop::setMain(nullptr);
    }

    // The first call builds the store and asks for access, which also creates the missing root
    // with its personal calendar. Later calls give the same store, so what it remembers between
    // fetches lasts for the whole test.
    MacCalendars& store()
    {
        if (!calendars) {
            calendars = std::make_unique<MacCalendars>(root, std::vector<std::string>{"Me@Example.com"});
            calendars->requestAccess();
        }
        return *calendars;
    }

    // Relies on the default calendar coming first in the list; at() throws if the list is empty.
    CalendarInfo personal() { return store().calendars(accountID).at(0); }

    // Runs the coroutine to its end on the virtual loop and returns its result as if it were an
    // ordinary call. The coroutine writes to local variables, so it has to finish inside
    // runUntilIdle.
    MacCalendars::Fetched fetch(SystemTime from, SystemTime to)
    {
        std::optional<MacCalendars::Fetched> result;
        std::exception_ptr error;
        spawn(
            [&]() -> Task<void> {
                MacCalendars::Window window{from, to};
                result = co_await store().fetch(accountID, window, [](const CalendarInfo&) { return true; });
            },
            [&](std::exception_ptr e) { error = e; });
        // An exception goes to spawn's second callback and is thrown again below, so that it
        // reaches the test that asked.
        loop.runUntilIdle();
        if (error)
            std::rethrow_exception(error);
        return *result;
    }

    // Sorted by start, so that tests can pick occurrences by index. The default window takes in
    // nearly the whole of 2026, the year used in the test files.
    std::vector<Meeting> meetings(SystemTime from = utc("2026-01-01T00:00:00Z"), SystemTime to = utc("2026-12-31T00:00:00Z"))
    {
        auto found = fetch(from, to).meetings;
        std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.start < b.start; });
        return found;
    }

    std::string personalFile(const std::string& name) { return root + "/personal/" + name; }

    VirtualLoop loop;
    test::ScratchFolder scratch;
    std::string root;
    // Declared last and so destroyed first, while the scratch folder and the loop still exist.
    std::unique_ptr<MacCalendars> calendars;
};

TEST_F(MacCalendarsTest, MissingFolderGetsPersonalAndCalendarsAreDescribed)
{
    store();
    EXPECT_EQ(test::readText(root + "/personal/displayname"), "Personal");
    test::writeText(root + "/work/displayname", "Work\n");
    // Upper case, with two digits for transparency and a line end: it must come out as #ff8800.
    // The name "orange" below isn't in that form and counts as no colour.
    test::writeText(root + "/work/color", "#FF8800AA\n");
    test::writeText(root + "/alpha/color", "orange");
    test::writeText(root + "/Beta/displayname", "beta");
    // A folder whose name starts with a dot is no calendar, so four remain.
    test::writeText(root + "/.hidden/displayname", "Hidden");

    // The store was opened before these folders were written, so the list has to come from the
    // disk as it is now. "alpha" has no displayname file and goes by its folder's name.
    auto list = store().calendars(accountID);
    std::vector<std::string> names;
    for (auto& c : list)
        names.push_back(c.name);
    // The default calendar first, then by name without regard to case.
    EXPECT_EQ(names, (std::vector<std::string>{"Personal", "alpha", "beta", "Work"}));
    EXPECT_TRUE(list[0].isPrimary);
    EXPECT_FALSE(list[1].isPrimary);
    EXPECT_EQ(list[3].color, "#ff8800");
    EXPECT_EQ(list[1].color, std::nullopt);
    // For local calendars this field holds the folder's name, not the displayed one.
    EXPECT_EQ(list[3].googleID, "work");
    EXPECT_EQ(list[3].id(), "mac:Calendars on this Mac|work");
    EXPECT_EQ(list[3].accessRole, "writer");
    EXPECT_TRUE(list[3].googleSelected);

    // With no calendar enabled nothing is read, and every calendar is still listed.
    test::writeText(personalFile("a.ics"), calendarText("BEGIN:VEVENT\nUID:a\nDTSTART:20260105T100000Z\nDTEND:20260105T110000Z\nEND:VEVENT\n"));
    std::optional<MacCalendars::Fetched> result;
    spawn([&]() -> Task<void> {
        // The window covers the event of 5 January, so an empty result is due to the filter and
        // not to the dates.
        MacCalendars::Window january{utc("2026-01-01T00:00:00Z"), utc("2026-02-01T00:00:00Z")};
        result = co_await store().fetch(accountID, january, [](auto&) { return false; });
    });
    loop.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->calendars.size(), 4u);
    EXPECT_TRUE(result->meetings.empty());
    EXPECT_TRUE(result->errors.empty());
}

TEST_F(MacCalendarsTest, AFolderThatIsNoFolderIsRefusedWithItsPath)
{
    // The root itself becomes a regular file, so no calendar can be made below it.
    test::writeText(root, "not a folder");
    MacCalendars local(root, {});
    try {
        local.requestAccess();
        // FAIL leaves the test, so a missing exception can't pass unnoticed.
        FAIL() << "no error";
    } catch (const AuthError& e) {
        EXPECT_EQ(e.kind(), AuthError::Kind::Server);
        EXPECT_EQ(std::string(e.what()), "Ovra isn't allowed to see your calendars. Make the folder " + root +
                                             " readable and writable for your user.");
    }
    // The refusal isn't limited to requestAccess: a later create gives the same kind of error
    // instead of writing somewhere.
    EXPECT_THROW(local.create(EventDraft{}, CalendarInfo{}), AuthError);
}

TEST_F(MacCalendarsTest, CreateChangeAndDeleteOneEvent)
{
    EventDraft draft;
    // The title has blanks to trim and the look of a path. The path characters must survive as
    // text and have no part in the file's name.
    draft.title = "  ../../escape \n";
    draft.start = utc("2026-03-02T09:00:00Z");
    draft.end = utc("2026-03-02T09:45:00Z");
    draft.location = "Room 4";
    draft.notes = "Agenda";
    auto created = store().create(draft, personal());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->title, "../../escape");
    EXPECT_EQ(created->start, draft.start);
    EXPECT_EQ(created->end, draft.end);
    EXPECT_EQ(created->location, "Room 4");
    EXPECT_EQ(created->rawDescription, "Agenda");
    EXPECT_TRUE(created->canModify);
    auto names = icsFiles(root + "/personal");
    ASSERT_EQ(names.size(), 1u);
    // The name is a random version 4 UUID: the third group starts with 4, the fourth with 8, 9, a
    // or b.
    EXPECT_TRUE(std::regex_match(names[0], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.ics")))
        << names[0];
    // Exactly 0600: group and others get no rights at all.
    EXPECT_EQ(fs::status(personalFile(names[0])).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // What create returned must equal what a fresh reading of the file gives, in all compared
    // fields.
    EXPECT_EQ(meetings(), std::vector<Meeting>{*created});

    // Unchanged notes are not written: the file's description survives even if it differs in form.
    std::string text = test::readText(personalFile(names[0]));
    EventDraft edit(*created);
    edit.title = "Renamed";
    // An emptied field is taken out of the event. The notes aren't touched in this edit and must
    // stay as they were.
    edit.location.clear();
    edit.start += std::chrono::hours(1);
    edit.end += std::chrono::hours(1);
    auto changed = store().update(*created, edit, personal());
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->title, "Renamed");
    EXPECT_EQ(changed->location, std::nullopt);
    EXPECT_EQ(changed->start, utc("2026-03-02T10:00:00Z"));
    EXPECT_EQ(changed->rawDescription, "Agenda");
    // Changing the title and the time keeps the event's identity, so later edits still find it.
    EXPECT_EQ(changed->eventID, created->eventID);
    EXPECT_EQ(meetings(), std::vector<Meeting>{*changed});

    EventDraft cleared(*changed);
    cleared.notes.clear();
    auto noNotes = store().update(*changed, cleared, personal());
    ASSERT_TRUE(noNotes);
    EXPECT_EQ(noNotes->rawDescription, std::nullopt);

    // The event was alone in its file, so the file goes with it and no empty calendar is left
    // behind.
    store().remove(*noNotes);
    EXPECT_TRUE(icsFiles(root + "/personal").empty());
    EXPECT_TRUE(meetings().empty());
}

TEST_F(MacCalendarsTest, OneOccurrenceOfASeriesChangesAlone)
{
    // Written by another program, in a system zone without a VTIMEZONE.
    store();
    // Four Mondays at 09:30 in Berlin: 16, 23 and 30 March and 6 April.
    test::writeText(personalFile("standup.ics"), calendarText(
        "BEGIN:VEVENT\nUID:standup@example.com\nDTSTAMP:20260101T000000Z\nSUMMARY:Stand-up\n"
        "DTSTART;TZID=Europe/Berlin:20260316T093000\nDTEND;TZID=Europe/Berlin:20260316T094500\n"
        "RRULE:FREQ=WEEKLY;COUNT=4\nEND:VEVENT\n"));
    auto series = meetings();
    ASSERT_EQ(series.size(), 4u);
    // Across the clock change of 29 March the wall-clock time stays.
    EXPECT_EQ(series[1].start, utc("2026-03-23T08:30:00Z"));
    // 09:30 is 08:30 UTC in winter time but 07:30 UTC once summer time has begun, so the series
    // must be repeated in local time and not by adding 168 hours.
    EXPECT_EQ(series[2].start, utc("2026-03-30T07:30:00Z"));
    for (auto& m : series) {
        EXPECT_TRUE(m.isRecurring);
        EXPECT_EQ(m.eventID, "standup@example.com");
    }
    // Occurrences share the event's UID and are told apart by their own id.
    EXPECT_NE(series[0].id, series[1].id);

    EventDraft moved(series[1]);
    moved.title = "Stand-up (late)";
    moved.start += std::chrono::hours(2);
    moved.end += std::chrono::hours(2);
    auto changed = store().update(series[1], moved, personal());
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->start, utc("2026-03-23T10:30:00Z"));
    EXPECT_TRUE(changed->isRecurring);

    auto after = meetings();
    ASSERT_EQ(after.size(), 4u);
    // The three others must be equal in every compared field, not just still present.
    EXPECT_EQ(after[0], series[0]);
    EXPECT_EQ(after[1], *changed);
    EXPECT_EQ(after[2], series[2]);
    EXPECT_EQ(after[3], series[3]);
    std::string text = test::readText(personalFile("standup.ics"));
    // The exception is filed under the start that the rule gave, 09:30, and not under the new
    // 11:30. That is how a reader knows which occurrence it replaces.
    EXPECT_NE(text.find("RECURRENCE-ID;TZID=Europe/Berlin:20260323T093000"), std::string::npos) << text;

    store().remove(series[2]);
    text = test::readText(personalFile("standup.ics"));
    // Removing a plain occurrence keeps the rule and its count, and adds a date to leave out.
    EXPECT_NE(text.find("EXDATE;TZID=Europe/Berlin:20260330T093000"), std::string::npos) << text;
    // This occurrence has an exception of its own. Dropping just that would bring the 09:30 one
    // back, so the check for two meetings also covers the rule's date.
    store().remove(*changed);
    auto left = meetings();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], series[0]);
    EXPECT_EQ(left[1], series[3]);
}

TEST_F(MacCalendarsTest, AllDayEventsKeepTheirDays)
{
    store();
    // DTEND is exclusive: the trip covers 10, 11 and 12 March.
    test::writeText(personalFile("trip.ics"), calendarText(
        "BEGIN:VEVENT\nUID:trip@example.com\nSUMMARY:Trip\nDTSTART;VALUE=DATE:20260310\n"
        "DTEND;VALUE=DATE:20260313\nEND:VEVENT\n"));
    auto trip = meetings();
    ASSERT_EQ(trip.size(), 1u);
    EXPECT_TRUE(trip[0].isAllDay);
    // The dates carry no zone and are read in the process's local one, so these values need it to
    // be Europe/Berlin: midnight there is 23:00 UTC on the day before.
    EXPECT_EQ(trip[0].start, utc("2026-03-09T23:00:00Z"));  // Berlin midnights
    EXPECT_EQ(trip[0].end, utc("2026-03-12T23:00:00Z"));
    EXPECT_FALSE(trip[0].triggersOverlay);

    // Saved unchanged, the draft of an all-day meeting neither lengthens nor shortens it.
    auto saved = store().update(trip[0], EventDraft(trip[0]), personal());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->start, trip[0].start);
    EXPECT_EQ(saved->end, trip[0].end);
    std::string text = test::readText(personalFile("trip.ics"));
    // The file must still hold plain dates. Times at midnight would look alike here but would
    // shift for a reader in another zone.
    EXPECT_NE(text.find("DTSTART;VALUE=DATE:20260310"), std::string::npos) << text;
    EXPECT_NE(text.find("DTEND;VALUE=DATE:20260313"), std::string::npos) << text;

    // A new one-day all-day event ends on the next date, exclusively.
    EventDraft day = EventDraft::newOn(utc("2026-03-05T12:00:00Z"), utc("2026-01-05T09:00:00Z"));
    // The draft was made for a time on 5 March; with this flag, the day alone counts. It is saved
    // as that whole day in Berlin, from 23:00 UTC on the 4th to 23:00 UTC on the 5th.
    day.isAllDay = true;
    auto created = store().create(day, personal());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->start, utc("2026-03-04T23:00:00Z"));
    EXPECT_EQ(created->end, utc("2026-03-05T23:00:00Z"));
}

TEST_F(MacCalendarsTest, GoneCalendarsAndMovedEventsAreRefused)
{
    store();
    test::writeText(personalFile("one.ics"), calendarText(
        "BEGIN:VEVENT\nUID:one@example.com\nSUMMARY:One\nDTSTART:20260302T090000Z\nDTEND:20260302T100000Z\nEND:VEVENT\n"));
    auto found = meetings();
    ASSERT_EQ(found.size(), 1u);

    // "../calendars/personal" would lead to a real calendar if it were followed as a path. It is
    // refused because the id has to be the name of a calendar folder, not a way to one.
    for (const char* id : {"gone", "../calendars/personal", "..", ".", ""}) {
        CalendarInfo c = personal();
        c.googleID = id;
        try {
            store().create(EventDraft{}, c);
            ADD_FAILURE() << id;
        } catch (const CalendarError& e) {
            EXPECT_EQ(std::string(e.what()), "That calendar is no longer on this computer.") << id;
            EXPECT_EQ(e.status(), 0);
            EXPECT_EQ(e.provider(), CalendarProvider::Apple);
        }
    }
    // None of the refused attempts left a file in the personal calendar.
    EXPECT_EQ(icsFiles(root + "/personal").size(), 1u);

    // Moved by another program: the meeting no longer names it.
    test::writeText(personalFile("one.ics"), calendarText(
        "BEGIN:VEVENT\nUID:one@example.com\nSUMMARY:One\nDTSTART:20260302T093000Z\nDTEND:20260302T100000Z\nEND:VEVENT\n"));
    // The UID is still there, but the event now starts at 09:30 while the meeting says 09:00. Both
    // changing and removing must refuse, or they would act on an event that the user hasn't seen.
    for (auto attempt : {0, 1}) {
        try {
            if (attempt == 0)
                store().update(found[0], EventDraft(found[0]), personal());
            else
                store().remove(found[0]);
            ADD_FAILURE() << attempt;
        } catch (const CalendarError& e) {
            EXPECT_EQ(std::string(e.what()), "That event is no longer in your calendar.");
        }
    }

    // A meeting whose calendar folder went away is looked for in every calendar.
    fs::create_directories(root + "/work");
    fs::rename(personalFile("one.ics"), root + "/work/one.ics");
    Meeting moved = meetings()[0];
    EXPECT_EQ(moved.calendarGoogleID, "work");
    // Only the calendar's name is out of date. The event's own details are fresh, and they are
    // enough to find it in work.
    moved.calendarGoogleID = "personal-old";
    store().remove(moved);
    EXPECT_TRUE(icsFiles(root + "/work").empty());
}

TEST_F(MacCalendarsTest, UnreadableFilesAreSkippedAndLeftAlone)
{
    store();
    // Cut off in the middle, without an END line. It must neither hide the good file nor be
    // repaired or deleted.
    test::writeText(personalFile("broken.ics"), "BEGIN:VCALENDAR\r\nthis is not");
    test::writeText(personalFile("good.ics"), calendarText(
        "BEGIN:VEVENT\nUID:good\nSUMMARY:Good\nDTSTART:20260302T090000Z\nDTEND:20260302T100000Z\nEND:VEVENT\n"));
    auto found = meetings();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].title, "Good");
    EXPECT_EQ(test::readText(personalFile("broken.ics")), "BEGIN:VCALENDAR\r\nthis is not");
}

TEST_F(MacCalendarsTest, EventsWithoutAReadableStartAreCountedAndLoggedOncePerFile)
{
    store();
    // Three kinds in one file: a good event, one whose date is malformed, and one whose date is
    // fine but whose zone is unknown. The file below adds an event with no start at all.
    test::writeText(personalFile("mixed.ics"), calendarText(
        "BEGIN:VEVENT\nUID:good\nSUMMARY:Good\nDTSTART:20260302T090000Z\nDTEND:20260302T100000Z\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:bad1\nSUMMARY:Secret title\nDTSTART:2026030T09\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:bad2\nSUMMARY:Secret title\nDTSTART;TZID=Nowhere:20260302T090000\nEND:VEVENT\n"));
    test::writeText(personalFile("other.ics"), calendarText(
        "BEGIN:VEVENT\nUID:bad3\nSUMMARY:Secret title\nEND:VEVENT\n"));
    std::vector<std::string> messages;
    Log::setSink([&](LogLevel, std::string_view category, std::string_view message) {
        if (category == "MacCalendars")
            messages.emplace_back(message);
    });
    MacCalendars::Fetched first = fetch(utc("2026-01-01T00:00:00Z"), utc("2026-12-31T00:00:00Z"));
    MacCalendars::Fetched second = fetch(utc("2026-01-01T00:00:00Z"), utc("2026-12-31T00:00:00Z"));
    // The sink refers to the local list, so it is taken away before that list goes out of scope.
    Log::setSink({});

    // The good event and the one in the unknown zone. The other two have no usable start.
    EXPECT_EQ(first.meetings.size(), 2u);  // the zone nobody knows reads as the local zone
    // The count is per calendar, one event from each file, and comes back with both fetches. The
    // log below, in contrast, speaks once.
    for (const auto& fetched : {first, second})
        EXPECT_EQ(fetched.errors, std::vector<std::string>{"Personal: 2 events have no start that can be read and are left out."});
    // One line per file and fault, with the file's name and no event text; not again on the next fetch.
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& m : messages)
        EXPECT_EQ(m.find("Secret"), std::string::npos) << m;
    auto mentions = [&](const std::string& what, const std::string& file) {
        return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.find(what) != std::string::npos && m.find(file) != std::string::npos;
        });
    };
    EXPECT_EQ(mentions("Left out 1 event(s)", "mixed.ics"), 1);
    EXPECT_EQ(mentions("Left out 1 event(s)", "other.ics"), 1);
    EXPECT_EQ(mentions("time zone not known here (Nowhere)", "mixed.ics"), 1);
}

// Files of a calendar folder that aren't regular files, or are too big: each is skipped with a log
// line, at once, and the folder's other files are still read. A reading that waits or grows without
// end is stopped (by the alarm, or the address-space limit outside the sanitiser build) and fails.
TEST(CalendarFolderReading, FilesThatArentRegularOrAreTooBigAreSkippedAtOnce)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* logged;
    };
    // Opening a FIFO to read can wait for a writer that never comes, and /dev/zero has no end, so
    // both have to be recognised by their type before any reading.
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "isn't a regular file"},
        {"a link to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
         "isn't a regular file"},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, "isn't a regular file"},
        {"a file over 64 MiB",
         [](const std::string& path) {
             test::writeText(path, "BEGIN:VCALENDAR\r\n");
             // One byte over the limit, so the test also pins where the limit lies.
             fs::resize_file(path, maxCalendarFileBytes + 1);  // sparse
         },
         "is too big to read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder scratch;
        std::string folder = scratch.path() + "/personal";
        test::writeText(folder + "/good.ics", calendarText(
            "BEGIN:VEVENT\nUID:good\nSUMMARY:Good\nDTSTART:20260302T090000Z\nDTEND:20260302T100000Z\nEND:VEVENT\n"));
        c.make(folder + "/a-hostile.ics");  // read before the good file
        // Runs in the child process that EXPECT_EXIT starts. If the reading hangs, the alarm's
        // signal kills the child, and that doesn't count as an exit with code 0.
        auto readInChild = [&] {
            ::alarm(20);
#if !defined(__SANITIZE_ADDRESS__)
            // 2 GiB of address space. The address sanitiser reserves far more than that for
            // itself, so its build goes without the limit.
            rlimit space{2UL << 30, 2UL << 30};
            ::setrlimit(RLIMIT_AS, &space);
#endif
            std::vector<std::string> lines;
            Log::setSink([&](LogLevel, std::string_view, std::string_view message) { lines.emplace_back(message); });
            CalendarFolderReading read = readCalendarFolder(folder, utc("2026-01-01T00:00:00Z"), utc("2026-12-31T00:00:00Z"), {});
            // Both must hold: the good event was read, and the odd file was named in the log with
            // the right reason.
            bool good = read.events.size() == 1 && read.events[0].title == "Good";
            bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find("Skipped the calendar file " + folder + "/a-hostile.ics") == 0 &&
                       line.find(c.logged) != std::string::npos;
            });
            for (const auto& line : lines)
                std::fprintf(stderr, "logged: %s\n", line.c_str());
            std::fprintf(stderr, "events: %zu\n", read.events.size());
            // Ends the child without running destructors, so the scratch folder is left for the
            // parent to remove.
            std::_Exit(good && logged ? 0 : 1);
        };
        EXPECT_EXIT(readInChild(), testing::ExitedWithCode(0), "");
    }
}

// The calendar fetch as the app runs it for the one local account.
class LocalSource final : public CalendarSource {
public:
    explicit LocalSource(MacCalendars& calendars) : calendars_(calendars) {}
    bool hasAccounts() const override { return true; }
    bool hasMacCalendars() const override { return true; }
    Task<CalendarFetch> fetch(TimeRange range, EnableTest isEnabled) override
    {
        // Hands the scheduler's range and filter on to the store, then shapes the answer as a
        // CalendarFetch. The store's own error texts aren't passed on.
        MacCalendars::Window window{range.start, range.end};
        auto got = co_await calendars_.fetch(accountID, window, isEnabled);
        CalendarFetch out;
        out.calendars = got.calendars;
        // mergeMeetings takes one list per source; here there is a single one.
        out.meetings = mergeMeetings({got.meetings});
        co_return out;
    }

private:
    // Not owned: the store must outlive this object.
    MacCalendars& calendars_;
};

TEST_F(MacCalendarsTest, AMeetingWrittenByAnotherProgramBecomesDueInTheScheduler)
{
    folders::ensure(folders::config());
    Settings settings("local-calendars-test");
    // Clears what an earlier run that broke off may have left, so that the scheduler starts from
    // default settings.
    settings.removePersistentDomain();
    LocalSource source(store());
    ManualSignal wake, changed;
    Scheduler scheduler(source, settings, &wake, &changed);
    std::vector<std::string> offered;
    scheduler.onDue = [&](const Meeting& m) {
        offered.push_back(m.title);
        return true;
    };
    // Joins the two halves: a change in the folder fires the signal that the scheduler was given
    // above.
    store().watchChanges([&] { changed.fire(); });
    scheduler.start();
    loop.runUntilIdle();
    // The first refresh has found nothing, so a meeting seen later must have come through the file
    // change.
    EXPECT_TRUE(scheduler.allMeetings().empty());

    // The virtual day starts at 09:00 UTC; the meeting is at 09:30 UTC.
    test::writeText(personalFile("from-elsewhere.ics"), calendarText(
        "BEGIN:VEVENT\nUID:elsewhere@example.com\nSUMMARY:Planning\nDTSTART;TZID=Europe/Berlin:20260105T103000\n"
        "DTEND;TZID=Europe/Berlin:20260105T110000\nEND:VEVENT\n"));
    // Nothing here asks for a refresh. The write has to be noticed by the store, fire the signal
    // and make the scheduler fetch again through LocalSource.
    ASSERT_TRUE(loop.runUntil([&] { return !scheduler.allMeetings().empty(); }, std::chrono::seconds(1),
                              std::chrono::milliseconds(5000)))
        << "the file change started no refresh";
    EXPECT_EQ(scheduler.allMeetings()[0].start, utc("2026-01-05T09:30:00Z"));

    // Ten seconds before the start nothing may be offered. Five seconds after it, the list must
    // hold the title exactly once.
    loop.advanceTo(utc("2026-01-05T09:29:50Z"));
    EXPECT_TRUE(offered.empty());
    loop.advanceTo(utc("2026-01-05T09:30:05Z"));
    EXPECT_EQ(offered, std::vector<std::string>{"Planning"});
    // The callback refers to offered, which was declared after the scheduler and is destroyed
    // before it, so the callback is dropped first.
    scheduler.onDue = nullptr;
    settings.removePersistentDomain();
}

} // namespace
} // namespace ovra
