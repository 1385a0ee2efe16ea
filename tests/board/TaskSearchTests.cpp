#include "board/BoardFilter.h"
#include "board/TaskSearch.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovra {
namespace {

using Todo = BoardRecords::Todo;

BoardRecords::Stored board()
{
    BoardRecords::Stored b;
    auto add = [&](std::string id, std::string title, std::optional<std::string> notes, std::vector<std::string> labels,
                   bool deleted = false) {
        Todo t;
        t.id = std::move(id);
        t.title = std::move(title);
        t.notes = std::move(notes);
        t.labels = std::move(labels);
        t.deleted = deleted;
        b.tasks.push_back(t);
    };
    add("1", "Task number 1", std::nullopt, {"a"});
    add("2", "Task number 12 with a longer title", std::nullopt, {"b"});
    add("3", "ÉTÉ plans", "call Anna", {"a"});
    add("4", "task number 10", "Ask about the NUMBER", {});
    add("5", "Task number 1 gone", std::nullopt, {"a"}, true);
    add("6", "Buy milk", "  task list  ", {"b"});
    return b;
}

// What a filter passes when worked out afresh: live tasks in stored order.
std::string expected(const BoardRecords::Stored& b, const BoardFilter& f)
{
    std::string out;
    for (const auto& t : b.tasks)
        if (!t.deleted && f.matches(t))
            out += t.id;
    return out;
}

std::string ids(const BoardSort::TaskRefs& found)
{
    std::string out;
    for (const Todo* t : found)
        out += t->id;
    return out;
}

// Typing, erasing, changing the label and changing the board, one step after another on one search.
TEST(TaskSearch, EveryStepGivesWhatAFreshFilterGives)
{
    struct Step {
        std::string query;
        std::optional<std::string> label;
        bool boardChanges = false;
    };
    const Step steps[] = {
        {""},         {"t"},        {"ta"},          {"task"},  {"task "},  {"task n"}, {"task number 1"},
        {"task number 12"}, {"task number 1"}, {"task"},     {" TASK "}, {"task", "a"}, {"task", "b"},
        {"task number", "b"}, {"task number", std::nullopt}, {"été"}, {"ét"}, {"number"}, {"number", std::nullopt, true},
        {"number 1"}, {"zzz"}, {"zzzz"}, {""},
    };
    BoardRecords::Stored b = board();
    TaskSearch search;
    std::uint64_t version = 1;
    for (const Step& step : steps) {
        if (step.boardChanges) {
            b.tasks[0].title = "renamed";
            b.tasks[3].deleted = true;
            ++version;
        }
        BoardFilter f;
        f.query = step.query;
        f.label = step.label;
        EXPECT_EQ(ids(search.matching(b, version, f)), expected(b, f))
            << "query \"" << step.query << "\" label " << step.label.value_or("none");
    }
}

// The answer points into the live tasks, which stay while a view holds them: changed in place
// while the board keeps the same tasks in the same order, else left whole for a new list.
TEST(TaskSearch, AnswerPointsIntoTheLiveTasksItShares)
{
    BoardRecords::Stored b = board();
    TaskSearch search;
    BoardFilter f;
    const BoardSort::TaskRefs& found = search.matching(b, 7, f);
    auto live = search.live();
    ASSERT_EQ(live->size(), 5u);
    ASSERT_EQ(found.size(), 5u);
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], &(*live)[i]);
    const BoardRecords::Todo* second = &(*live)[1];

    b.tasks[1].title = "renamed";
    b.tasks[1].done = true;
    f.query = "renamed";
    const BoardSort::TaskRefs& renamed = search.matching(b, 8, f);
    EXPECT_EQ(search.live(), live) << "the same tasks in the same order keep their list";
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0], second);
    EXPECT_EQ(*second, b.tasks[1]) << "a changed task is copied in";
    f.query.clear();
    std::vector<Todo> shown;
    for (const auto& t : b.tasks)
        if (!t.deleted)
            shown.push_back(t);
    EXPECT_EQ(*live, shown);

    b.tasks.clear();
    search.matching(b, 9, f);
    EXPECT_EQ(live->size(), 5u); // the old version's list stays whole for whoever keeps it
    EXPECT_TRUE(search.live()->empty());
}

// Told which tasks changed, a search copies in just those; a named task that was deleted or came
// back lists the live tasks anew, leaving the old list whole.
TEST(TaskSearch, NamedChangesAreCopiedInUnlessTheLiveTasksChange)
{
    BoardRecords::Stored b = board();
    TaskSearch search;
    BoardFilter f;
    std::optional<std::vector<std::size_t>> named;
    auto changedSince = [&](std::uint64_t) { return named; };
    search.matching(b, 1, f, changedSince);
    auto live = search.live();

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::size_t> named;
        bool sameList;
    };
    const Step steps[] = {
        {"renamed", [&] { b.tasks[2].title = "Autumn plans"; }, {2}, true},
        {"two ticked", [&] { b.tasks[0].done = b.tasks[5].done = true; }, {0, 5}, true},
        {"deleted", [&] { b.tasks[3].deleted = true; }, {3}, false},
        {"back again", [&] { b.tasks[3].deleted = false; }, {3}, false},
    };
    std::uint64_t version = 1;
    for (const Step& step : steps) {
        step.change();
        named = step.named;
        std::vector<Todo> shown;
        for (const auto& t : b.tasks)
            if (!t.deleted)
                shown.push_back(t);
        EXPECT_EQ(ids(search.matching(b, ++version, f, changedSince)), expected(b, f)) << step.what;
        EXPECT_EQ(*search.live(), shown) << step.what;
        EXPECT_EQ(search.live() == live, step.sameList) << step.what;
        live = search.live();
    }
}

// Handed its owner's list, a search keeps it and copies nothing: the same list again is the same
// tasks changed in place (the answer follows them), a new list is taken as it comes.
TEST(TaskSearch, KeepsTheListItsOwnerShares)
{
    BoardRecords::Stored b = board();
    auto listed = [&] {
        auto out = std::make_shared<std::vector<Todo>>();
        for (const auto& t : b.tasks)
            if (!t.deleted)
                out->push_back(t);
        return out;
    };
    std::shared_ptr<std::vector<Todo>> owned = listed();
    int asked = 0;
    auto sharedLive = [&] {
        ++asked;
        return TaskSearch::LiveTasks(owned);
    };
    TaskSearch search;
    BoardFilter f;
    search.matching(b, 1, f, {}, sharedLive);

    struct Step {
        const char* what;
        std::function<void()> change;
        bool inPlace; // the owner changes its list, else makes a new one
        std::string query;
    };
    const Step steps[] = {
        {"ticked", [&] { b.tasks[0].done = true; }, true, ""},
        {"renamed", [&] { b.tasks[2].title = "Autumn plans"; }, true, "autumn"},
        {"renamed back, every task shown", [&] { b.tasks[2].title = "ÉTÉ plans"; }, true, ""},
        {"deleted", [&] { b.tasks[3].deleted = true; }, false, ""},
        {"ticked after", [&] { b.tasks[1].done = true; }, true, "task"},
    };
    std::uint64_t version = 1;
    for (const Step& step : steps) {
        step.change();
        if (step.inPlace)
            *owned = *listed();
        else
            owned = listed();
        f.query = step.query;
        const BoardSort::TaskRefs& found = search.matching(b, ++version, f, {}, sharedLive);
        EXPECT_EQ(ids(found), expected(b, f)) << step.what;
        EXPECT_EQ(search.live(), owned) << step.what;
        for (const Todo* t : found)
            EXPECT_TRUE(t >= owned->data() && t < owned->data() + owned->size()) << step.what;
    }
    EXPECT_EQ(asked, 6) << "asked once per version";
}

} // namespace
} // namespace ovra
