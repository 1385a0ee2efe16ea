// Round trips with ical.js, a second iCalendar implementation: it reads what we write, we read what it
// writes, and both expand the same files to the same occurrences.
#include "LocalCalendarTesting.h"

#include "calendar/local/ICalEventConversion.h"
#include "calendar/local/ICalFile.h"
#include "calendar/local/MacCalendars.h"
#include "platform/ChildProcess.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace ovra {
namespace {

using test::utc;
namespace fs = std::filesystem;

// Both readers expand over this one window, so their lists can be compared whole. It spans the US
// clock change of 8 March 2026, which the weekly checks depend on.
const SystemTime from = utc("2026-02-01T00:00:00Z");
const SystemTime to = utc("2026-05-01T00:00:00Z");

long long seconds(SystemTime t) { return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(); }

// Runs the ical.js script under node, found through env on the PATH, and returns what it printed.
// A non-zero exit becomes an exception, so a peer that broke down can't pass for an empty
// calendar.
std::string peer(const std::vector<std::string>& arguments)
{
    ChildProcess::Options options;
    options.executable = "/usr/bin/env";
    options.arguments = {"node", std::string(OVRA_SOURCE_DIR) + "/tests/peers/icaljs-peer.mjs"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.pipeOutput = true;
    options.timeLimit = std::chrono::milliseconds(30000);
    ChildProcess node(options);
    // The output is drained before the wait: a child with more to print than the pipe holds would
    // otherwise block and never exit.
    std::string out = node.readAllOutput();
    int status = node.wait();
    if (status != 0)
        throw std::runtime_error("the ical.js peer failed (" + std::to_string(status) + "); did scripts/setup run?");
    return out;
}

// The local date of an all-day boundary, as ical.js writes it.
std::string localDate(SystemTime t)
{
    std::time_t secs = seconds(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

// Statuses without a case give an empty string. The peer's overload of summary turns a null
// partstat into the same, so an attendee who hasn't answered reads "address " with a trailing
// space on both sides.
std::string status(LocalParticipant::Status s)
{
    switch (s) {
    case LocalParticipant::Status::Accepted: return "ACCEPTED";
    case LocalParticipant::Status::Declined: return "DECLINED";
    case LocalParticipant::Status::Tentative: return "TENTATIVE";
    default: return "";
    }
}

// One occurrence in a form both sides can produce.
nlohmann::json summary(const LocalEvent& e)
{
    nlohmann::json attendees = nlohmann::json::array();
    for (auto& a : e.attendees)
        attendees.push_back(a.address + " " + status(a.status));
    // A missing location or note becomes JSON null, which differs from an empty string. An all-day
    // boundary is a date string and a timed one a number of epoch seconds, so an event read as the
    // wrong kind can't compare equal.
    return {{"uid", e.uid},
            {"summary", e.title},
            {"location", e.location ? nlohmann::json(*e.location) : nlohmann::json()},
            {"description", e.notes ? nlohmann::json(*e.notes) : nlohmann::json()},
            {"start", e.isAllDay ? nlohmann::json(localDate(e.start)) : nlohmann::json(seconds(e.start))},
            {"end", e.isAllDay ? nlohmann::json(localDate(e.end)) : nlohmann::json(seconds(e.end))},
            {"attendees", attendees}};
}

// The peer's event is const, and indexing a const JSON object needs the key to be there: the
// script has to write every field named here, with null for an absent one.
nlohmann::json summary(const nlohmann::json& peerEvent)
{
    nlohmann::json attendees = nlohmann::json::array();
    for (auto& a : peerEvent["attendees"])
        attendees.push_back(a["address"].get<std::string>() + " " + (a["partstat"].is_string() ? a["partstat"].get<std::string>() : ""));
    return {{"uid", peerEvent["uid"]},         {"summary", peerEvent["summary"]},
            {"location", peerEvent["location"]}, {"description", peerEvent["description"]},
            {"start", peerEvent["start"]},     {"end", peerEvent["end"]},
            {"attendees", attendees}};
}

std::vector<nlohmann::json> ours(const std::string& path)
{
    ICalFile file(test::readText(path));
    std::vector<LocalEvent> events;
    file.occurrences(from, to, {}, events);
    std::vector<nlohmann::json> out;
    for (auto& e : events)
        out.push_back(summary(e));
    // The order the occurrences come in isn't part of the comparison. Objects dump with their keys
    // in alphabetical order, so equal events give equal text, and ours and theirs end up in the
    // same sequence. That sequence isn't chronological.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.dump() < b.dump(); });
    return out;
}

// The peer's counterpart of ours: the same file and window, with the bounds passed as epoch
// seconds on the command line. Output that isn't JSON throws in parse.
std::vector<nlohmann::json> theirs(const std::string& path)
{
    auto list = nlohmann::json::parse(peer({"expand", path, std::to_string(seconds(from)), std::to_string(seconds(to))}));
    std::vector<nlohmann::json> out;
    for (auto& e : list)
        out.push_back(summary(e));
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.dump() < b.dump(); });
    return out;
}

TEST(ICalPeer, WeReadWhatICalJsWrites)
{
    test::ScratchFolder scratch;
    std::string path = scratch.path() + "/peer.ics";
    peer({"write", path});
    auto mine = ours(path);
    // Agreement alone would also hold if both sides made the same mistake, so the checks below pin
    // the contents to known values.
    EXPECT_EQ(mine, theirs(path));

    // What the peer's calendar holds, read by us: five weekly occurrences (one excluded, one moved),
    // a trip of three days and an event with escaped text.
    ASSERT_EQ(mine.size(), 7u);
    int weekly = 0;
    bool moved = false, trip = false, escaped = false;
    for (auto& e : mine) {
        if (e["uid"] == "peer-weekly@example.com") {
            ++weekly;
            moved |= e["summary"] == "Weekly sync (moved)" && e["start"] == seconds(utc("2026-03-18T18:00:00Z"));
        }
        // The end date of an all-day event is exclusive: 5 March to 8 March covers the 5th, 6th
        // and 7th.
        trip |= e["uid"] == "peer-trip@example.com" && e["start"] == "2026-03-05" && e["end"] == "2026-03-08";
        escaped |= e["summary"] == "Call; with, escapes" && e["description"] == "Line one\nLine two";
    }
    EXPECT_EQ(weekly, 5);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(trip);
    EXPECT_TRUE(escaped);
    // 24 Feb is before the clock change (EST), 3 March too, 17 March after it (EDT).
    EXPECT_NE(std::find_if(mine.begin(), mine.end(), [](auto& e) { return e["start"] == seconds(utc("2026-02-24T14:30:00Z")); }),
              mine.end());
    // The series keeps its wall clock time of 09:30 in New York: that is 14:30 UTC in February at
    // UTC-5, and 13:30 UTC on 24 March at UTC-4. A reader that repeated the UTC time would be an
    // hour off here.
    EXPECT_NE(std::find_if(mine.begin(), mine.end(), [](auto& e) { return e["start"] == seconds(utc("2026-03-24T13:30:00Z")); }),
              mine.end());
}

TEST(ICalPeer, ICalJsReadsEverythingWeWrite)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    test::ScratchFolder scratch;
    std::string root = scratch.path() + "/calendars";
    MacCalendars calendars(root, {"me@example.com"});
    calendars.requestAccess();
    CalendarInfo personal = calendars.calendars("mac:Calendars on this Mac").at(0);

    // Ours from scratch: a timed event with text to escape, and an all-day span.
    EventDraft call;
    call.title = "Call; with, escapes";
    call.notes = "Line one\nLine two";
    call.location = "Room 4";
    call.start = utc("2026-03-12T16:00:00Z");
    call.end = utc("2026-03-12T16:30:00Z");
    ASSERT_TRUE(calendars.create(call, personal));
    EventDraft trip;
    trip.title = "Trip";
    trip.isAllDay = true;
    // 10:00 UTC falls on the same date in zones from UTC-10 to UTC+13, so the machine's own zone
    // hardly ever shifts the days of this span.
    trip.start = utc("2026-04-06T10:00:00Z");
    trip.end = utc("2026-04-08T10:00:00Z");
    ASSERT_TRUE(calendars.create(trip, personal));

    // Edits of the peer's own calendar: one occurrence moved, one deleted, the attendees kept.
    std::string peerFile = root + "/personal/peer.ics";
    // The peer's file goes straight into the folder of the personal calendar, next to the events
    // created above, so the update and the removal below work on a file that MacCalendars didn't
    // write.
    peer({"write", peerFile});
    std::vector<LocalEvent> events;
    ICalFile(test::readText(peerFile)).occurrences(from, to, {"me@example.com"}, events);
    std::vector<Meeting> series;
    // The moved occurrence is detached from the series and left out, so four of the five weekly
    // ones remain. Sorted by start, their indexes follow the calendar: series[1] is the second and
    // series[3] the last.
    for (auto& e : events)
        if (e.uid == "peer-weekly@example.com" && !e.isDetached)
            series.push_back(*meetingFromLocalEvent(e, personal));
    std::sort(series.begin(), series.end(), [](auto& a, auto& b) { return a.start < b.start; });
    ASSERT_EQ(series.size(), 4u);
    // The draft starts as a copy of the occurrence, so what isn't changed here, such as the
    // attendees, goes into the update as it was.
    EventDraft later(series[1]);
    later.start += std::chrono::minutes(45);
    later.end += std::chrono::minutes(45);
    later.title = "Weekly sync (later)";
    ASSERT_TRUE(calendars.update(series[1], later, personal));
    calendars.remove(series[3]);

    for (const auto& name : fs::directory_iterator(root + "/personal")) {
        if (name.path().extension() != ".ics")
            continue;
        SCOPED_TRACE(name.path().filename().string());
        auto mine = ours(name.path().string());
        // Two empty lists would be equal, so a file that neither side can read has to fail here.
        EXPECT_FALSE(mine.empty());
        EXPECT_EQ(theirs(name.path().string()), mine);
    }
    auto peerView = theirs(peerFile);
    // The retimed occurrence still counts once: 7 - 1 = 6. A seventh would mean that the edit had
    // added an event beside the original or that the deletion was lost.
    EXPECT_EQ(peerView.size(), 6u);  // seven, less the deleted one
    bool found = false;
    for (auto& e : peerView)
        if (e["summary"] == "Weekly sync (later)") {
            found = true;
            // Times are compared in seconds: 45 minutes is 2700 on top of the original start,
            // which series[1] still holds because the draft was a separate copy.
            EXPECT_EQ(e["start"], seconds(series[1].start) + 45 * 60);
            EXPECT_EQ(e["attendees"].size(), 3u);
        }
    EXPECT_TRUE(found);
    // Work still queued on the loop runs while the loop is installed; after that the main loop is
    // cleared, since this one ends with the test.
    loop.runUntilIdle();
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra
