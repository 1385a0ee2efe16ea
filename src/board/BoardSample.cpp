/*
 * Builds a fixed demonstration board and hands it out as one shared, read-only object. The first
 * call fills it with tasks, notes and labels tied together by label ids, and later calls return
 * the same object. Due dates are counted from the day of that first call, and no store's own board
 * is read or changed.
 */
#include "board/BoardCalendar.h"
#include "board/BoardStore.h"

namespace ovra {

namespace {

BoardRecords::Stored makeSample()
{
    using Todo = BoardRecords::Todo;
    using Note = BoardRecords::Note;
    using Item = BoardRecords::ChecklistItem;
    auto now = systemNow();
    // Due dates count from the start of the day, so the hour of the first call doesn't shift them:
    // -1 gives yesterday and 3 gives three days ahead.
    auto today = BoardCalendar::startOfDay(now);
    auto task = [](std::string id, std::string title, std::optional<BoardRecords::Date> due, bool important,
                   double order, std::vector<std::string> labels) {
        Todo t;
        t.id = std::move(id);
        t.title = std::move(title);
        t.due = due;
        t.important = important;
        t.order = order;
        t.labels = std::move(labels);
        return t;
    };
    auto note = [](std::string id, std::string title, std::string body, std::string color, bool pinned,
                   std::vector<std::string> labels) {
        Note n;
        n.id = std::move(id);
        n.title = std::move(title);
        n.body = std::move(body);
        n.color = std::move(color);
        n.pinned = pinned;
        n.labels = std::move(labels);
        return n;
    };
    BoardRecords::Stored board;
    board.tasks = {
        task("s1", "Send the design review notes", BoardCalendar::addDays(today, -1), true, 1, {"l1"}),
        task("s2", "Book a room for Thursday", today, false, 2, {}),
        task("s3", "Reply to Nalla about the launch", today, false, 3, {}),
        task("s4", "Draft the Q1 roadmap", BoardCalendar::addDays(today, 3), false, 4, {"l1"}),
        task("s5", "Renew the domain", std::nullopt, false, 5, {}),
        task("s6", "Prep slides for standup", today, false, 6, {}),
    };
    // The helper takes no done state, so this goes by position: index 5 is "s6", and reordering
    // the list above would complete another task.
    board.tasks[5].done = true;
    board.tasks[5].doneAt = now;
    // The items must be set before the list below is built, because it copies this note.
    Note checklist = note("n1", "Launch checklist", "", "sage", true, {"l1"});
    checklist.items = std::vector<Item>{Item("c1", "Final QA pass", true), Item("c2", "App Store screenshots", false),
                                        Item("c3", "Press kit", false)};
    board.notes = {
        checklist,
        note("n2", "Ideas", "A calmer onboarding: one question per screen.\nDark mode for the share sheet.", "sky", false,
             {"l2"}),
        note("n3", "", "Call the printer before 4", "sand", false, {}),
        note("n4", "Book list", "The Lantern Orchard\nTwelve Quiet Harbours\nA Map of Borrowed Rooms", "lilac", false, {}),
        note("n5", "Wi-Fi at the office", "ovra-guest \u00b7 ask Jory for the password", "default", false, {}),
    };
    // These ids must match the "l1" and "l2" carried by the tasks and notes above.
    board.labels = {BoardRecords::Tag{"l1", "Launch", 1, 0, false}, BoardRecords::Tag{"l2", "Ideas", 2, 0, false}};
    return board;
}

} // namespace

const BoardRecords::Stored& BoardStore::sample()
{
    // Built once, even if threads race to the first call; the dates then stay fixed past midnight.
    static const Stored board = makeSample();
    return board;
}

} // namespace ovra
