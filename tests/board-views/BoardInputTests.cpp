/*
 * Plays clicks, drags and typed keys into board widgets and the label panel, then checks both what
 * they show and what the store holds. A test fills the store, hosts a view on it and drives that
 * through the fixture's helpers; a change made straight on the store stands for one made
 * elsewhere. The task order comes from a setting, so the fixtures write it before a widget is
 * built. Positions are looked up by the text on show, so they are mostly asked for again after a
 * change.
 */
#include "BoardViewsTesting.h"

#include "board-views/BoardWidgetView.h"
#include "board-views/LabelManager.h"
#include "board-views/TaskRail.h"
#include "board-views/TaskRow.h"
#include "kit/OvraPicker.h"
#include "platform/Settings.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/views/KeyPress.h"
#include "ui/views/Node.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>

namespace ovra::testing {
namespace {

// Looks through the whole tree below the layer and stops at the first layer with an animation,
// since a moving row may be nested at any depth.
bool animating(const Layer& layer)
{
    if (layer.hasAnimations())
        return true;
    for (const auto& s : layer.sublayers())
        if (animating(*s))
            return true;
    return false;
}

// The sort setting is shared by the whole process, so it is written before the test and removed
// after it. A derived fixture's constructor runs after this one and can therefore put its own
// order in place, and the removal here still cleans up after it.
class BoardInput : public BoardViewTest {
protected:
    BoardInput() { Settings::standard().set(taskSortKey, std::string(sortRaw)); }
    ~BoardInput() override { Settings::standard().remove(taskSortKey); }

    // The builder runs again whenever the host evaluates its view, long after this call has
    // returned, so it keeps copies of the look and the box. It reaches the store through the
    // fixture. The widget is live and has settled when it is returned.
    std::unique_ptr<ViewHost> widget(std::string look = "tasks", Size box = {520, 600})
    {
        auto host = std::make_unique<ViewHost>(
            [this, look, box] { return BoardWidgetView(theme("daylight"), look, std::nullopt, true, box, *store).body(); },
            box);
        settle(*host);
        return host;
    }
    // Gives a copy of the first task with exactly this title, as the store holds it now. A copy
    // kept over a change goes stale, so the tests call this again after each one.
    std::optional<BoardStore::Todo> find(const std::string& title)
    {
        for (const auto& t : store->todos())
            if (t.title == title)
                return t;
        return std::nullopt;
    }
    // Clicks the quick-add field (its placeholder).
    void focusAdder(ViewHost& host) { click(host, at(host, "Add a task")); }

    // Set before the constructor's body runs, which is where it is read.
    const char* sortRaw = "smart";
};

TEST_F(BoardInput, QuickAddShowsTheChipFirstAndKeepsTheFocus)
{
    auto host = widget();
    focusAdder(*host);
    // The line is taken apart on Return: “tomorrow 3pm” becomes the due time and the “!” standing
    // alone marks the task important, which leaves “Call Jory” as the title.
    type(*host, "Call Jory tomorrow 3pm !");
    // A narrow no-break space stands between the time and PM; an ordinary space would not match.
    EXPECT_TRUE(shows(*host, "Tomorrow 3:00\u202FPM")) << "the chip shows before Return";
    EXPECT_TRUE(store->todos().empty());
    key(*host, keys::Return);
    auto task = find("Call Jory");
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->important);
    EXPECT_FALSE(task->allDay);
    EXPECT_TRUE(shows(*host, "Upcoming"));
    EXPECT_TRUE(shows(*host, "Not important")) << "the star of an important task shows without hover";
    EXPECT_FALSE(shows(*host, "Call Jory tomorrow"));
    // The field is empty and still focused: the next line goes in without a click.
    type(*host, "Second");
    key(*host, keys::Return);
    EXPECT_TRUE(find("Second"));
}

TEST_F(BoardInput, QuickAddGivesTheFilteredLabel)
{
    auto home = store->addTag("home");
    ASSERT_TRUE(home);
    auto host = widget();
    click(*host, at(*host, "home")); // the chip lights: the board filters by it
    focusAdder(*host);
    type(*host, "Fix the tap");
    key(*host, keys::Return);
    auto task = find("Fix the tap");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->labels, std::vector<std::string>{home->id});
    EXPECT_TRUE(shows(*host, "Fix the tap")) << "it stays visible under the filter";
}

TEST_F(BoardInput, AtTheTaskLimitTheTypedTaskStaysAndTheRefusalShows)
{
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(store->addTodo("task " + std::to_string(i)));
    auto host = widget();
    focusAdder(*host);
    type(*host, "One too many");
    key(*host, keys::Return);
    EXPECT_FALSE(find("One too many"));
    EXPECT_TRUE(shows(*host, "That's the most tasks Ovra keeps."));
    type(*host, "!");
    // The refusal belongs to the text that was refused, so one more character is enough to take it
    // away.
    EXPECT_FALSE(shows(*host, "That's the most tasks Ovra keeps.")) << "the line goes once the text changes";
    // The field kept the text: with room again, Return adds it.
    store->deleteTodos({store->todos().front().id}, "x");
    key(*host, keys::Return);
    // Joined to a word, the “!” stays in the title; in the first quick-add test it stood apart and
    // was taken as the mark of importance.
    EXPECT_TRUE(find("One too many!"));
}

// Order from A to Z, so a test knows from the titles alone which row comes first and where a
// renamed or added task goes.
class AlphaInput : public BoardInput {
protected:
    AlphaInput() { Settings::standard().set(taskSortKey, std::string("alpha")); }
};

TEST_F(AlphaInput, ATickLingersThenMovesAndCanBeUndone)
{
    store->addTodo("Apples");
    store->addTodo("Bread");
    auto host = widget();
    EXPECT_TRUE(shows(*host, "0 of 2 done"));
    click(*host, at(*host, "Mark as done"));
    ASSERT_TRUE(find("Apples")->done);
    // Ticked, still in its place and counted as open.
    EXPECT_FALSE(shows(*host, "Completed"));
    EXPECT_TRUE(shows(*host, "0 of 2 done"));
    // The checks bracket the linger: half a second after the tick the task is still in its place,
    // and after another half it has gone to Completed and the count has changed.
    wait(*host, 0.5);
    EXPECT_FALSE(shows(*host, "Completed"));
    wait(*host, 0.5);
    EXPECT_TRUE(shows(*host, "Completed"));
    EXPECT_TRUE(shows(*host, "1 of 2 done"));

    // Ticking a lingering task again makes it open; it never moves down.
    wait(*host, 1.0); // Bread slides up into the place Apples left
    click(*host, at(*host, "Mark as done"));
    ASSERT_TRUE(find("Bread")->done);
    // Undone before the linger has run out, so the move that was due must be dropped: a second
    // later the count still has only Apples as done.
    click(*host, at(*host, "Mark as not done")); // still lingering in the open list
    EXPECT_FALSE(find("Bread")->done);
    wait(*host, 1.0);
    EXPECT_TRUE(shows(*host, "1 of 2 done"));
}

// Widgets of one store share its list of tasks and the rows' ids listed from it: a widget that
// only watches shows, through a search, ticks and changes made in another, what a widget made
// afresh shows.
TEST_F(AlphaInput, WidgetsOfOneStoreShowWhatAFreshOneShows)
{
    for (const char* title : {"Apples", "Bread", "Cheese", "Dates", "Eggs"})
        store->addTodo(title);
    auto acting = widget();
    auto watching = widget();
    // Writes each element, with those nested in it, as its label, value and whole-point position.
    // Two widgets then compare as two strings, and a row in the wrong place counts as a difference
    // just as a wrong text does. It is a std::function because it calls itself.
    std::function<void(const std::vector<AccessibilityElement>&, std::string&)> flat = [&](const auto& es, std::string& out) {
        for (const auto& e : es) {
            out += e.label + "|" + e.value + "@" + std::to_string(int(e.frame.x)) + "," + std::to_string(int(e.frame.y)) + ";";
            flat(e.children, out);
        }
    };
    auto shown = [&](ViewHost& host) {
        settle(host);
        std::string out;
        flat(host.accessibilityTree(), out);
        return out;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other in one store and can't be reordered freely. The search “br”
    // leaves Bread alone on show, so the tick falls on it, and it is Bread that is deleted later.
    // Dates moves up the list as Apricots. The search is typed into the acting widget only and
    // must not reach the watching one.
    const Step steps[] = {
        {"as made", [] {}},
        {"searched", [&] { click(*acting, at(*acting, "Search tasks")); type(*acting, "br"); }},
        {"ticked", [&] { click(*acting, at(*acting, "Mark as done")); }},
        {"moved down", [&] { wait(*acting, 1.0); }},
        {"renamed", [&] { store->updateTodo(find("Dates")->id, [](BoardStore::Todo& t) { t.title = "Apricots"; }); }},
        {"added", [&] { store->addTodo("Figs"); }},
        {"deleted", [&] { store->deleteTodos({find("Bread")->id}, "Task deleted"); }},
        {"labelled", [&] {
             std::string id = store->addTag("Zest")->id;
             store->addTag("Yeast");
             store->updateTodo(find("Eggs")->id, [&](BoardStore::Todo& t) { t.labels = {id}; });
         }},
        {"label renamed", [&] { store->renameTag(store->tags().front().id, "Almonds"); }},
        {"label deleted", [&] { store->deleteTag(store->tags().back().id); }},
    };
    for (const Step& step : steps) {
        step.change();
        settle(*acting);
        // Made after the change, so it can hold nothing from before. It is what the watching
        // widget, which has lived through all the steps so far, is measured against.
        auto fresh = widget();
        EXPECT_EQ(shown(*watching), shown(*fresh)) << step.what;
        for (const auto& t : store->todos())
            if (!t.done)
                EXPECT_TRUE(watching->findById("task:" + t.id)) << step.what << ": " << t.title;
        for (const auto& tag : store->tags())
            EXPECT_TRUE(hasText(watching->accessibilityTree(), tag.name)) << step.what << ": " << tag.name;
    }
}

// The rail hands back each row as the view it was while its task stays, so the toolkit keeps it:
// a tick rebuilds the ticked row alone, and a task changed elsewhere rebuilds its own row.
TEST_F(AlphaInput, ATickRebuildsOnlyTheTickedRow)
{
    for (const char* title : {"Apples", "Bread", "Cheese", "Dates"})
        store->addTodo(title);
    auto host = widget();
    // The view each row's node holds, by task: a new one means the row was made again.
    auto rowViews = [&] {
        std::map<std::string, const ViewImpl*> out;
        // A row is listed only if its node is found and holds exactly one child. The count checked
        // below makes sure that no row is left out of the comparison unnoticed.
        for (const auto& t : store->todos())
            if (Node* n = host->findById("task:" + t.id); n && n->children.size() == 1)
                out[t.id] = n->children[0]->view.ptr().get();
        return out;
    };
    // The rail's own node: a change of tasks in place leaves the widget handing back its view.
    std::function<Node*(Node&)> railOf = [&](Node& n) -> Node* {
        // Matches the end of the key, as what comes before it depends on where the rail sits in
        // the tree.
        if (n.key.ends_with(":component:TaskRail"))
            return &n;
        for (auto& c : n.children)
            if (Node* found = railOf(*c))
                return found;
        return nullptr;
    };
    // Follows the pointer found without a check, so it may be called only while the widget shows
    // its rail.
    auto railView = [&] { return railOf(*host->root())->view.ptr().get(); };
    const ViewImpl* rail = railView();
    auto before = rowViews();
    ASSERT_EQ(before.size(), 4u);
    click(*host, at(*host, "Mark as done")); // Apples, first from A to Z
    ASSERT_TRUE(find("Apples")->done);
    EXPECT_TRUE(shows(*host, "Mark as not done"));
    EXPECT_EQ(railView(), rail);
    // The comparison works in both directions: the ticked row must have a new view, and each other
    // row must have the very same one. A row that has gone missing reads as null, which also
    // counts as changed.
    auto ticked = rowViews();
    for (const auto& [id, view] : before)
        EXPECT_EQ(ticked[id] != view, id == find("Apples")->id) << id;

    struct Change {
        const char* title;
        std::function<void(BoardStore::Todo&)> change;
        const char* shown; // what the changed row shows then
    };
    // None of these moves a row. Cheddar still falls between Bread and Dates, and neither
    // importance nor a date plays a part in the order from A to Z. So one row's contents change
    // while the rail keeps its view.
    const Change changes[] = {
        {"Cheese", [](BoardStore::Todo& t) { t.title = "Cheddar"; }, "Cheddar"},
        {"Bread", [](BoardStore::Todo& t) { t.important = true; }, "Not important"},
        {"Dates", [](BoardStore::Todo& t) { t.due = systemNow(); }, "Today"},
    };
    for (const Change& c : changes) {
        // The id is taken before the change, since a renamed task could no longer be found by its
        // old title.
        std::string changed = find(c.title)->id;
        auto kept = rowViews();
        store->updateTodo(changed, c.change);
        EXPECT_TRUE(shows(*host, c.shown)) << c.title;
        EXPECT_EQ(railView(), rail) << c.title;
        auto now = rowViews();
        for (const auto& [id, view] : kept)
            EXPECT_EQ(now[id] != view, id == changed) << c.title << " changed; row " << id;
    }
}

TEST_F(AlphaInput, TheListAnimatesUpToFortyOpenTasks)
{
    // Counted after the change: 39 + 1 animate, 40 + 1 do not.
    for (std::size_t count : {TaskRail::animatedLimit - 1, TaskRail::animatedLimit}) {
        for (const auto& t : store->todos())
            store->deleteTodos({t.id}, "x");
        // These titles begin with “task”, so “a first task”, added later, goes in above them and
        // pushes the whole list down.
        for (std::size_t i = 0; i < count; ++i)
            store->addTodo("task " + std::string(1, char('b' + i % 20)) + std::to_string(i));
        auto host = widget("tasks", {520, 2400});
        // Lets the animations of the widget's first appearance end, or they would be taken for
        // ones set off by the new task.
        wait(*host, 2);
        store->addTodo("a first task");
        // One round of posted work and one update, with no wait, so that an animation begun by the
        // new task is still on its layers when they are looked at.
        loop.runUntilIdle();
        host->update();
        // With a limit of 40, starting from 39 gives 40 tasks and animates; starting from 40 gives
        // 41 and must not.
        EXPECT_EQ(animating(*host->layer()), count + 1 <= TaskRail::animatedLimit) << count;
        wait(*host, 2);
    }
}

TEST_F(BoardInput, RenameEscapeKeepsAndBlankDeletesWithUndo)
{
    store->addTodo("Old title");
    auto host = widget();
    // The 2 makes it a double click, which opens the title for editing. Escape then throws away
    // what was typed.
    click(*host, at(*host, "Old title"), 2);
    type(*host, " and more");
    key(*host, keys::Escape);
    EXPECT_TRUE(find("Old title"));
    EXPECT_TRUE(shows(*host, "Old title"));

    wait(*host, 1);
    click(*host, at(*host, "Old title"), 2);
    key(*host, 'A', "", keys::Control); // select all
    // The spaces replace the selected title. A title with nothing but blanks is taken as a
    // deletion, and so offers Undo like any other.
    type(*host, "   ");
    key(*host, keys::Return);
    EXPECT_FALSE(find("Old title"));
    EXPECT_TRUE(shows(*host, "Task deleted"));
    click(*host, at(*host, "Undo"));
    EXPECT_TRUE(find("Old title"));
    EXPECT_FALSE(shows(*host, "Task deleted"));

    // Deleted through the store, not the widget, and the notice still shows, with the message
    // passed here.
    store->deleteTodos({find("Old title")->id}, "Task deleted");
    EXPECT_TRUE(shows(*host, "Task deleted"));
    click(*host, at(*host, "Dismiss"));
    EXPECT_FALSE(shows(*host, "Task deleted"));
    EXPECT_FALSE(find("Old title")) << "dismissing restores nothing";
}

// A row keeps the parts that don't follow the pointer; a change of its task, made while the
// pointer rests on it, still shows, and the hover still comes and goes.
TEST_F(BoardInput, AHoveredRowShowsItsTaskChanging)
{
    store->addTodo("Water the plants");
    auto host = widget();
    Point row = at(*host, "Water the plants");
    EXPECT_FALSE(shows(*host, "More"));
    move(*host, row);
    // The star appears with the pointer on the row. Its label names what a click would do, so a
    // task that is already important reads “Not important”.
    EXPECT_TRUE(shows(*host, "Not important") || shows(*host, "Important"));
    store->updateTodo(find("Water the plants")->id, [](BoardStore::Todo& t) {
        t.title = "Water the ferns";
        t.important = true;
    });
    EXPECT_TRUE(shows(*host, "Water the ferns"));
    EXPECT_FALSE(shows(*host, "Water the plants"));
    EXPECT_TRUE(shows(*host, "Not important"));
    // 300 points further down is off the row, which ends the hover; coming back must show the
    // changed title, not the one the row was first built with.
    move(*host, {row.x, row.y + 300});
    move(*host, at(*host, "Water the ferns"));
    EXPECT_TRUE(shows(*host, "Water the ferns"));
}

// A hovered row's menu button is kept through a change of its task: the menu reads the task as
// the store holds it when it opens, not as it was when the button was made.
TEST_F(BoardInput, ATaskMenuReadsTheTaskAsItIsWhenItOpens)
{
    auto made = store->addTodo("Call the bank");
    ASSERT_TRUE(made);
    BoardContext ctx{.theme = theme("daylight"), .lookKey = "daylight", .live = true, .store = store.get()};
    // Used without a host, as only its menu is asked for. It gets the task as it was when added,
    // and the store is changed after that.
    TaskRow row(ctx, *made, [] {});
    auto titles = [](const std::vector<OvraMenuItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items)
            out.push_back(item.row.title);
        return out;
    };
    auto has = [](const std::vector<std::string>& list, const char* title) {
        return std::find(list.begin(), list.end(), title) != list.end();
    };
    store->updateTodo(made->id, [this](BoardStore::Todo& t) {
        t.important = true;
        t.due = loop.now();
    });
    // now() gives a row for the task as the store holds it, so its menu offers to undo both
    // changes. The row itself, asked directly further down, still answers from its old copy.
    std::vector<std::string> now = titles(row.now().menuItems([] {}));
    EXPECT_TRUE(has(now, "Not important"));
    EXPECT_TRUE(has(now, "No date"));
    std::vector<std::string> then = titles(row.menuItems([] {}));
    EXPECT_TRUE(has(then, "Important"));
    EXPECT_FALSE(has(then, "No date"));

    store->deleteTodos({made->id}, "Task deleted");
    EXPECT_TRUE(has(titles(row.now().menuItems([] {})), "Important")) << "a task gone: the row as it was";
}

// The widget keeps the sorted labels while they stay; every change of them made elsewhere, after
// ticks that left them alone, still reaches the rows' chips and the filter bar.
TEST_F(BoardInput, RowsAndTheBarFollowLabelChangesAfterATick)
{
    auto home = store->addTag("home");
    ASSERT_TRUE(home);
    store->addTodo({.title = "Fix the tap", .labels = {home->id}});
    store->addTodo("Post the letter");
    auto host = widget();
    // The tick is there to make the widget evaluate again with its labels unchanged, the case in
    // which it keeps the sorted list. The changes that follow must still replace that list.
    click(*host, at(*host, "Mark as done"));
    wait(*host, 1.0);
    ASSERT_TRUE(shows(*host, "home"));

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<const char*> shown, gone;
    };
    // The steps follow on from one another: the label is deleted by its id, which it kept when
    // renamed, so what must vanish by then is “house”. Text that must be gone is looked for in the
    // whole widget, in the rows as well as the bar.
    const Step steps[] = {
        {"rename", [&] { store->renameTag(home->id, "house"); }, {"house"}, {"home"}},
        {"add and label",
         [&] {
             auto garden = store->addTag("garden");
             store->updateTodo(find("Fix the tap")->id, [&](BoardStore::Todo& t) { t.labels.push_back(garden->id); });
         },
         {"house", "garden"}, {}},
        {"delete", [&] { store->deleteTag(home->id); }, {"garden"}, {"house"}},
    };
    for (const Step& step : steps) {
        step.change();
        for (const char* text : step.shown)
            EXPECT_TRUE(shows(*host, text)) << step.what << ": " << text;
        for (const char* text : step.gone)
            EXPECT_FALSE(shows(*host, text)) << step.what << ": " << text;
    }
}

TEST_F(BoardInput, EscapeClearsTheSearchAndDropsTheFocus)
{
    store->addTodo("Milk");
    store->addTodo("Eggs");
    auto host = widget();
    click(*host, at(*host, "Search tasks"));
    // Matches “Milk” whatever the case of the letters.
    type(*host, "mil");
    EXPECT_FALSE(shows(*host, "Eggs"));
    EXPECT_TRUE(shows(*host, "Clear the search"));
    key(*host, keys::Escape);
    EXPECT_TRUE(shows(*host, "Eggs"));
    EXPECT_EQ(host->focused(), nullptr);
    // Typing now goes nowhere.
    type(*host, "zzz");
    EXPECT_TRUE(shows(*host, "Eggs"));
}

// The bar is kept between evaluations; each thing it shows still reaches it: the query, a new
// label, and the widget's look and box given anew to the same widget.
TEST_F(BoardInput, TheFilterBarFollowsTheQueryLabelsLookAndBox)
{
    std::string look = "tasks";
    Size box{520, 600};
    // The builder reads the look and the box by reference, so a later change of either is seen the
    // next time it runs.
    ViewHost host([&] { return BoardWidgetView(theme("daylight"), look, std::nullopt, true, box, *store).body(); },
                  {520, 600});
    settle(host);
    click(host, at(host, "Search tasks"));
    type(host, "mil");
    EXPECT_TRUE(shows(host, "Clear the search"));
    EXPECT_FALSE(shows(host, "errands"));
    store->addTag("errands");
    EXPECT_TRUE(shows(host, "errands"));
    key(host, keys::Escape);
    EXPECT_FALSE(shows(host, "Clear the search"));
    double chipAt = at(host, "errands").x; // after the search field, which the box sets the width of

    // Gives the same host a new size and a new builder, as happens when a widget on the board is
    // resized or restyled. The host is not made again, so a part kept from the earlier look or box
    // would show.
    auto giveAnew = [&] {
        host.setSize(box);
        host.setRoot([&] { return BoardWidgetView(theme("daylight"), look, std::nullopt, true, box, *store).body(); });
        settle(host);
    };
    box = {300, 600};
    giveAnew();
    // The chip comes after the search field, so a field that narrows with the box brings the chip
    // at least 40 points to the left.
    EXPECT_LT(at(host, "errands").x, chipAt - 40) << "the search field kept its width";
    look = "notes";
    giveAnew();
    EXPECT_FALSE(shows(host, "Search tasks"));
    EXPECT_TRUE(shows(host, "Search notes"));
}

TEST_F(BoardInput, TabMovesTheFocusBetweenTheFields)
{
    store->addTodo("quark");
    store->addTodo("qr code");
    auto host = widget();
    click(*host, at(*host, "Search tasks"));
    // Both titles contain “q”. The next keys tell where the focus is: “qx” would match neither
    // task, so quark staying on show means that the x went elsewhere, and “qr” leaves only “qr
    // code”.
    type(*host, "q");
    EXPECT_TRUE(shows(*host, "quark"));
    // Tab from the search field lands on a later control; Shift+Tab comes back to it.
    key(*host, keys::Tab);
    type(*host, "x");
    EXPECT_TRUE(shows(*host, "quark")) << "the search lost the focus";
    key(*host, keys::Tab, "", keys::Shift);
    type(*host, "r");
    EXPECT_FALSE(shows(*host, "quark"));
    EXPECT_TRUE(shows(*host, "qr code"));
}

// Sorts tasks in the user's own order, the one in which a drag may move them.
class ManualInput : public BoardInput {
protected:
    ManualInput() { Settings::standard().set(taskSortKey, std::string("manual")); }
    void drag(ViewHost& host, Point from, Point to)
    {
        host.handle(pointer(WindowEvent::Type::PointerMove, from, 0));
        host.handle(pointer(WindowEvent::Type::PointerDown, from));
        // Moves in eight equal parts and settles after each, as a drag by hand would; from 100 to
        // 180 the pointer passes 110, 120 and so on. The last part ends exactly on the target,
        // where the button is then released.
        for (int i = 1; i <= 8; ++i) {
            Point p{from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8};
            host.handle(pointer(WindowEvent::Type::PointerMove, p));
            settle(host);
        }
        host.handle(pointer(WindowEvent::Type::PointerUp, to));
        settle(host);
    }
    // Reads the order from the store, not the screen: it sorts a copy of the tasks by their stored
    // place, so it also shows whether a drag in another sort order changed anything.
    std::vector<std::string> order()
    {
        std::vector<std::string> out;
        auto open = store->todos();
        std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
        for (const auto& t : open)
            out.push_back(t.title);
        return out;
    }
};

TEST_F(ManualInput, DraggingReordersOnlyInMyOrder)
{
    store->addTodo("First");
    store->addTodo("Second");
    store->addTodo("Third");
    auto before = order();
    auto host = widget();
    // The titles come from the order just read, so the test doesn't depend on whether new tasks go
    // to the top or the bottom.
    drag(*host, at(*host, before[2]), at(*host, before[0]));
    auto after = order();
    EXPECT_EQ(after[0], before[2]);

    // The setting is changed first and a new widget made after it, so this drag runs in the order
    // from A to Z.
    Settings::standard().set(taskSortKey, std::string("alpha"));
    auto alpha = widget();
    auto now = order();
    drag(*alpha, at(*alpha, "Third"), at(*alpha, "First"));
    EXPECT_EQ(order(), now);
}

TEST_F(BoardInput, AStillWidgetShowsTheSampleAndTakesNoInput)
{
    store->addTodo("Mine");
    // The false makes the widget a still one: it shows the built-in sample although the store has
    // a task, and a click must leave that store as it is.
    ViewHost host([this] { return BoardWidgetView(theme("daylight"), "tasks", std::nullopt, false, Size{520, 600}, *store).body(); },
                  {520, 600});
    settle(host);
    EXPECT_FALSE(shows(host, "Mine"));
    EXPECT_TRUE(shows(host, BoardStore::sample().tasks.front().title));
    auto tasks = store->todos();
    click(host, {30, 110});
    EXPECT_EQ(store->todos(), tasks);
}

class LabelManagerInput : public BoardViewTest {
protected:
    std::unique_ptr<ViewHost> panel()
    {
        auto host = std::make_unique<ViewHost>([this] { return LabelManager(theme("daylight"), *store).body(); },
                                               Size{280, 520});
        settle(*host);
        return host;
    }
    // Lists the names in the store's own order, where a new label comes last.
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const auto& t : store->tags())
            out.push_back(t.name);
        return out;
    }
};

TEST_F(LabelManagerInput, AddsFromTheFocusedFieldAndIgnoresBlanksAndCaseTwins)
{
    auto host = panel();
    EXPECT_TRUE(shows(*host, "Labels group tasks and notes together."));
    // The field has the focus as the panel shows.
    type(*host, "   ");
    EXPECT_FALSE(shows(*host, "Add"));
    key(*host, keys::Return);
    EXPECT_TRUE(names().empty());
    // The refused blanks are still in the field, so they are selected for the next text to
    // replace.
    key(*host, 'A', "", keys::Control);
    type(*host, "Home");
    key(*host, keys::Return);
    // Differs from the existing label only in case, so no second one is added, yet the field is
    // cleared as after a real addition.
    type(*host, "HOME");
    key(*host, keys::Return);
    EXPECT_EQ(names(), std::vector<std::string>{"Home"});
    EXPECT_FALSE(shows(*host, "HOME")) << "the field was cleared";
}

TEST_F(LabelManagerInput, ItsFieldsSelectInTheThemesAccent)
{
    OverlayTheme red = theme("daylight");
    red.accent = Color::rgb(0.9, 0.1, 0.1);
    ViewHost host([&] { return LabelManager(red, *store).body(); }, Size{280, 520});
    settle(host);
    type(host, "Errands and more");
    // Selecting the text fills its background with the selection colour, which gives the pixel
    // count below something to find.
    key(host, 'A', "", keys::Control);
    Image picture = host.renderImage(1);
    int reddish = 0, bluish = 0;
    // Right of the add row's plus symbol, which is in the accent anyway.
    for (int y = 0; y < picture.pixelHeight(); ++y)
        for (int x = 48; x < picture.pixelWidth(); ++x) {
            Color c = picture.pixel(x, y);
            if (c.alpha < 0.05)
                continue;
            // Each test adds 0 or 1. The limits leave a gap between the two colours, so greys,
            // white and black count as neither.
            reddish += c.red > 0.6 && c.green < 0.45 && c.blue < 0.45;
            bluish += c.blue > 0.6 && c.red < 0.45;
        }
    EXPECT_GT(reddish, 100) << "the selection takes the accent";
    EXPECT_EQ(bluish, 0) << "not the system blue";
}

TEST_F(LabelManagerInput, RenamingToATakenNamePutsTheOldOneBack)
{
    store->addTag("home");
    store->addTag("work");
    auto host = panel();
    std::vector<Rect> fields;
    std::function<void(const std::vector<AccessibilityElement>&)> walk = [&](const auto& es) {
        for (const auto& e : es) {
            if (e.role == AccessibilityRole::TextField)
                fields.push_back(e.frame);
            walk(e.children);
        }
    };
    walk(host->accessibilityTree());
    ASSERT_EQ(fields.size(), 3u); // two labels and the new one
    // The second field holds “work”. “Home” differs from the other label only in case, so the name
    // counts as taken.
    click(*host, {fields[1].midX(), fields[1].midY()});
    key(*host, 'A', "", keys::Control);
    type(*host, "Home");
    EXPECT_TRUE(shows(*host, "Save"));
    key(*host, keys::Return);
    EXPECT_EQ(names(), (std::vector<std::string>{"home", "work"}));
    EXPECT_FALSE(shows(*host, "Save")) << "the field shows the store's name again";
    // Typing the current name again hides Save.
    type(*host, "x");
    EXPECT_TRUE(shows(*host, "Save"));
    // Brings the text back to the stored name: Save is on show only while the two differ.
    key(*host, keys::Backspace);
    EXPECT_FALSE(shows(*host, "Save"));
}

TEST_F(LabelManagerInput, OneRowConfirmsDeletionAtATime)
{
    store->addTag("home");
    store->addTag("work");
    auto host = panel();
    auto tree = [&] { settle(*host); return host->accessibilityTree(); };
    std::vector<Rect> trash;
    std::function<void(const std::vector<AccessibilityElement>&)> walk = [&](const auto& es) {
        for (const auto& e : es) {
            if (e.label == "Delete label")
                trash.push_back(e.frame);
            walk(e.children);
        }
    };
    // The positions are taken once, before any row asks for confirmation. The second click relies
    // on its button still being in the same place while the first row is asking.
    walk(tree());
    ASSERT_EQ(trash.size(), 2u);
    click(*host, {trash[0].midX(), trash[0].midY()});
    EXPECT_TRUE(shows(*host, "Delete “home”?"));
    click(*host, {trash[1].midX(), trash[1].midY()});
    EXPECT_FALSE(shows(*host, "Delete “home”?"));
    EXPECT_TRUE(shows(*host, "Delete “work”?"));
    // Only the second row is asking by now, so this deletes “work” and “home” stays.
    click(*host, at(*host, "Delete"));
    EXPECT_EQ(names(), std::vector<std::string>{"home"});
}

TEST_F(LabelManagerInput, AtFiftyLabelsTheLimitLineShowsAndTheTextStays)
{
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(store->addTag("label " + std::to_string(i)));
    auto host = panel();
    // Here the line shows as soon as the panel opens on a full store; on the task side it appears
    // only after a task has been refused.
    EXPECT_TRUE(shows(*host, "That's the most labels Ovra keeps."));
    type(*host, "extra");
    key(*host, keys::Return);
    EXPECT_EQ(store->tags().size(), 50u);
    // The text stayed: with room again, Return adds it.
    store->deleteTag(store->tags().front().id);
    key(*host, keys::Return);
    EXPECT_EQ(names().back(), "extra");
}

} // namespace
} // namespace ovra::testing
