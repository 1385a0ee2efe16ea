// Off-screen pictures of every board view, in a light, a dark and a named-face theme, left in the
// temporary folder "ovra-board-views-pictures" for a look. Each also checks that it drew something.

#include "BoardViewsTesting.h"

#include "board-views/BoardContext.h"
#include "board-views/BoardMetrics.h"
#include "board-views/BoardWidgetView.h"
#include "board-views/LabelManager.h"
#include "board-views/TaskRail.h"
#include "board-views/TaskRow.h"
#include "board/BoardCalendar.h"
#include "kit/OvraPicker.h"
#include "kit/PopupCenter.h"
#include "kit/PopupList.h"
#include "kit/PopupListModel.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <filesystem>

namespace ovra::testing {
namespace {

// Drives views through an off-screen ViewHost and turns what they draw into PNG files, one per
// picture name and theme id. Still pictures go through picture(), which wraps the view in
// themed(), settles the host and hands it to write(); tests that hover, click or type keep a host
// of their own and call write() between steps. backdrop() serves both ends: themed() paints it and
// write() looks for it again in a corner pixel. The three themes of a test share one store, so a
// pass that adds tasks or labels has to clear them, at its end or at the start of the next.
const char* const themes[] = {"daylight", "midnight", "paper"};

// Builds the parts the tests picture (rail, menu, context) from the fixture's store, and holds the
// one path by which pictures are written and checked.
class BoardPictures : public BoardViewTest {
protected:
    // Picks the backdrop from the theme's text colour, so text and ground contrast: dark text with
    // a luminance of 0.1 gets the near-white 0.95, light text of 0.8 gets the near-black 0.09.
    // Exactly 0.5 counts as light text.
    static Color backdrop(const std::string& themeId)
    {
        // This theme has a fixed ground, whatever its text colour is.
        if (themeId == "paper")
            return *Color::fromHex("#F5F0E3");
        return luminance(theme(themeId).text) < 0.5 ? Color::white(0.95) : Color::white(0.09);
    }
    // The view on a backdrop in the theme's light or dark, in the theme's text colour.
    static View themed(const std::string& themeId, View view)
    {
        // Content starts at the top left with 16 points of padding, so spare room falls to the
        // right and below. write() depends on that when it samples the bottom right corner.
        return ZStack({ColorView(backdrop(themeId)), view.foreground(theme(themeId).text).padding(16)},
                      Alignment::topLeading());
    }
    // Writes the host's picture at scale 2, checking that it drew on the themed backdrop.
    void write(ViewHost& host, const std::string& name, const std::string& themeId)
    {
        // The name and theme id alone make the file name, so two pictures of the same name in one
        // theme would overwrite each other.
        std::string path = pictureDir() + "/" + name + "-" + themeId + ".png";
        // A failed ASSERT leaves only this method; the calling test goes on to its next step.
        ASSERT_TRUE(host.writePng(path, 2)) << path;
        // A size floor tells a picture with content from an almost empty file, without comparing
        // against a stored image.
        EXPECT_GT(std::filesystem::file_size(path), 2000u) << path;
        // The host is drawn a second time because the pixel check needs an image in memory.
        // Nothing moves the loop in between, so both show the same moment.
        Image image = host.renderImage(2);
        // At scale 2 a host of 360 × 600 gives 720 × 1200 pixels, and this reads pixel (718,
        // 1198). The host must be large enough for the view to leave that corner bare.
        Color corner = image.pixel(image.pixelWidth() - 2, image.pixelHeight() - 2);
        Color want = backdrop(themeId);
        EXPECT_NEAR(corner.red, want.red, 0.01) << "not on the themed backdrop: " << path;
        EXPECT_NEAR(corner.green, want.green, 0.01) << path;
        EXPECT_NEAR(corner.blue, want.blue, 0.01) << path;
        // The corner must also be opaque, which fails if the backdrop does not reach it.
        EXPECT_NEAR(corner.alpha, 1.0, 0.01) << path;
    }
    // Takes a function rather than a finished view, so the host can build the view itself. The
    // function may capture the caller's locals by reference, since the host is gone when this
    // returns.
    void picture(const std::string& name, const std::string& themeId, std::function<View()> view, Size size)
    {
        ViewHost host([&] { return themed(themeId, view()); }, size);
        settle(host);
        write(host, name, themeId);
    }
    // The labels are read from the store at the moment of the call, so a label added later needs a
    // new context. The store is lent as a plain pointer and stays with the fixture.
    BoardContext context(const std::string& themeId, bool live = true)
    {
        OverlayTheme t = theme(themeId);
        return {.theme = t, .lookKey = BoardWidgetView::lookKey(t), .live = live, .tags = store->tags(),
                .manageLabels = {}, .store = store.get()};
    }
    // The frame of 320 × 560 plus 16 points of padding on each side takes 352 × 592, which fits
    // the 360 × 600 hosts with 8 points to spare.
    View rail(const std::string& themeId, bool filtered = false)
    {
        return TaskRail(context(themeId), store->todos(), "Tasks", filtered, std::nullopt).body().frame(320, 560);
    }
    // Draws a menu's card directly, without opening a popup. The model measures the rows in the
    // theme's popup font and the card is framed to exactly that size, so model and view must be
    // given the same theme.
    View menu(const std::string& themeId, const std::vector<OvraMenuItem>& items)
    {
        std::vector<PopupRow> rows;
        // Only the row of each item is needed for drawing; the rest of the item is left behind.
        for (const auto& i : items)
            rows.push_back(i.row);
        OverlayTheme t = theme(themeId);
        auto model = std::make_shared<PopupListModel>(rows, popupListFont(t));
        Size size = popupListSize(*model);
        return popupCard(PopupListView(model, t), t).frame(size.width, size.height);
    }
    // The start of the current day, from which due dates are counted: adding 15 * 60 = 900 minutes
    // gives 15:00, adding -1 days gives yesterday.
    BoardStore::Date today() { return BoardCalendar::startOfDay(systemNow()); }
};

TEST_F(BoardPictures, Rails)
{
    for (const char* id : themes) {
        // The previous theme's four tasks are still in the store at this point and must be gone
        // before the rail is pictured empty.
        store->replaceForToolRun({});
        for (const auto& t : store->todos())
            store->deleteTodos({t.id}, "x");
        picture("rail-empty", id, [&] { return rail(id); }, {360, 600});
        // The store is as empty as before; only the filtered flag differs.
        picture("rail-filtered", id, [&] { return rail(id, true); }, {360, 600});

        auto errands = store->addTag("errands");
        // The four tasks differ in when they are due: two days ago, today at 15:00, in three days,
        // and not at all.
        store->addTodo({.title = "Renew the passport", .due = BoardCalendar::addDays(today(), -2)});
        // A time of day goes with allDay = false, as the due date alone does not say whether its
        // time counts.
        store->addTodo({.title = "Call Jory", .due = BoardCalendar::addMinutes(today(), 15 * 60), .allDay = false,
                        .important = true});
        store->addTodo({.title = "Pick up the dry cleaning", .notes = std::string("Ticket 4471"),
                        .due = BoardCalendar::addDays(today(), 3), .labels = {errands->id}});
        store->addTodo("Plan the spring trip");
        picture("rail-sections", id, [&] { return rail(id); }, {360, 600});
    }
}

TEST_F(BoardPictures, ThirtyOneDoneExpandedAndALingeringTick)
{
    // The counts checked below are exact, so each pass starts by deleting the 33 tasks of the one
    // before.
    for (const char* id : themes) {
        for (const auto& t : store->todos())
            store->deleteTodos({t.id}, "x");
        // Each task is added and ticked at once, and a virtual second passes before the next, so
        // the 31 ticks do not share one instant of the loop's clock.
        for (int i = 0; i < 31; ++i) {
            auto t = store->addTodo("Done task " + std::to_string(i + 1));
            store->toggle(t->id);
            loop.advance(std::chrono::seconds(1));
        }
        // Two open tasks beside the 31 done ones make the 33 of the counts below.
        store->addTodo("Still open");
        store->addTodo("About to be ticked");
        // The rail follows the store, as the widget does.
        ViewHost host([&] {
            return Component("Pictured", [&](Scope& s) {
                // rail() reads the tasks while it is being built, so it has to be built again
                // before a change to the store can show.
                s.observe(observing(*store));
                return themed(id, rail(id));
            });
        }, {360, 620});
        settle(host);
        // Opens the completed section; the check for its “Clear” makes sure that it is open before
        // the rest builds on it.
        click(host, at(host, "Completed 31"));
        ASSERT_TRUE(shows(host, "Clear"));
        // Tick the open one and draw it lingering, once its tick has settled: ticked, still open in
        // the count, not moved down yet, and the picture is the same a tenth of a second later.
        Point before = at(host, "About to be ticked");
        // at() takes the first box with this label, though two tasks are open. The height check
        // below holds only if it was the one of “About to be ticked”.
        click(host, at(host, "Mark as done"));
        // The waits are placed around the end of the linger: this one stops 0.2 seconds before it,
        // the next leaves 0.1, and the last, of a full second, ends 0.9 seconds past it.
        wait(host, TaskRail::lingerSeconds - 0.2);
        Image settling = host.renderImage(2);
        wait(host, 0.1);
        EXPECT_EQ(at(host, "About to be ticked"), before);
        std::vector<AccessibilityElement> tree = host.accessibilityTree();
        const AccessibilityElement* tick = findElement(tree, "Mark as not done");
        ASSERT_TRUE(tick);
        // findElement returns the first match, so comparing heights is what ties the tick to the
        // lingering row and not to a completed one.
        EXPECT_NEAR(tick->frame.midY(), before.y, 2) << "the ticked row shows its tick first";
        EXPECT_TRUE(shows(host, "31 of 33 done"));
        write(host, "rail-done-lingering", id);
        // Compares with the image taken before the 0.1 second wait; an animation still running
        // would make the two differ.
        EXPECT_TRUE(settling == host.renderImage(2)) << "still moving: rail-done-lingering-" << id;
        // Past the linger the tick counts: 31 + 1 = 32 done of the same 33.
        wait(host, 1.0);
        EXPECT_TRUE(shows(host, "32 of 33 done"));
        EXPECT_TRUE(shows(host, "Completed 32"));
    }
}

TEST_F(BoardPictures, Rows)
{
    for (const char* id : themes) {
        auto work = store->addTag("work");
        auto home = store->addTag("home");
        auto urgent = store->addTag("urgent");
        // The width is fixed at 340 and the height left to the row. The context is made anew on
        // each call and so carries the labels added above.
        auto row = [&](BoardStore::Todo t) { return TaskRow(context(id), t, [] {}).body().frame(340, std::nullopt); };
        // These tasks are made by hand and never added to the store. Only their label ids are
        // real, taken from the tags just added.
        BoardStore::Todo done{.id = "d", .title = "File the receipts", .due = today(), .done = true};
        BoardStore::Todo important{.id = "i", .title = "Call Jory", .notes = std::string("About the lease"),
                                   .due = BoardCalendar::addMinutes(today(), 15 * 60), .allDay = false,
                                   .important = true, .labels = {work->id, home->id, urgent->id}};
        BoardStore::Todo overdue{.id = "o", .title = "Renew the passport", .due = BoardCalendar::addDays(today(), -1)};
        picture("rows", id, [&] { return VStack(Spacing(2), HAlign::Leading, {row(done), row(important), row(overdue)}); },
                {380, 200});

        // Hovered, then renaming.
        ViewHost host([&] { return themed(id, row(overdue)); }, {380, 66});
        settle(host);
        // 33 is half the host's height of 66, and 150 lies between the row's left edge at 16 and
        // its right edge at 356.
        move(host, {150, 33});
        write(host, "row-hovered", id);
        // Two clicks at the hovered spot, with no virtual time between them, act as a double click
        // and start the renaming.
        click(host, {150, 33}, 2);
        write(host, "row-renaming", id);
        // Removes the labels so that the next theme adds its three afresh.
        for (const auto& t : store->tags())
            store->deleteTag(t.id);
    }
}

TEST_F(BoardPictures, FilterBarsMenusAndTheUndoBar)
{
    for (const char* id : themes) {
        OverlayTheme t = theme(id);
        // This view is never hosted; it only supplies the filter bar, the filter menu and the undo
        // bar, all over the fixture's store.
        BoardWidgetView view(t, "full", std::nullopt, true, Size{760, 60}, *store);
        // Reads the labels on each call, so labels added between two pictures turn up in the
        // second. The filter goes through effective() with those labels, and the constant bindings
        // keep the bar in the given state.
        auto bar = [&](BoardFilter f) {
            auto tags = store->tags();
            return view.filterBar(BoardWidgetView::effective(f, tags), tags, Binding<BoardFilter>::constant(f),
                                  Binding<bool>::constant(false), Binding<bool>::constant(false))
                .frame(760, 28);
        };
        // Has to come before the first addTag below, as it shows the bar with no labels.
        picture("filterbar-nolabels", id, [&] { return bar({}); }, {800, 60});
        auto home = store->addTag("home");
        store->addTag("work");
        picture("filterbar-lit", id, [&] { return bar({.query = "milk", .label = home->id}); }, {800, 60});
        picture("filterbar-default-colour", id, [&] { return bar({.color = "default", .archived = true}); }, {800, 60});
        // No label has the id "gone", so this pictures a filter whose label does not exist.
        picture("filterbar-stale", id, [&] { return bar({.label = "gone", .kind = BoardFilter::Kind::List}); }, {800, 60});

        BoardFilter none;
        auto filter = Binding<BoardFilter>::constant({.color = "sky"});
        picture("menu-filter", id, [&] {
            return menu(id, view.filterItems({.color = "sky"}, store->tags(), filter, Binding<bool>::constant(false)));
        }, {300, 560});
        picture("menu-sort", id, [&] {
            return menu(id, sortItems(Binding<std::string>::constant("due"), TaskRail::sortCases(), 0));
        }, {260, 240});
        BoardStore::Todo task{.id = "t", .title = "Call Jory", .due = today(), .labels = {home->id}};
        picture("menu-task", id, [&] { return menu(id, TaskRow(context(id), task, [] {}).menuItems([] {})); }, {260, 520});

        // The undo bar needs something to undo, so a task is added and a deletion made with the
        // message that goes with it.
        store->addTodo("Water the plants");
        store->deleteTodos({store->todos().front().id}, "Task deleted");
        picture("undobar", id, [&] { return view.undoBar(); }, {300, 70});
        // Comes after the picture, because the bar is read from the store's state while it is
        // drawn. Dismissing it and deleting the labels lets the next theme start without either.
        store->dismissUndo();
        for (const auto& tag : store->tags())
            store->deleteTag(tag.id);
    }
}

TEST_F(BoardPictures, LabelManager)
{
    for (const char* id : themes) {
        // Makes a new manager each time it is called, so one lambda serves for no labels, three
        // and fifty.
        auto panel = [&] { return LabelManager(theme(id), *store).body(); };
        picture("labels-empty", id, panel, {320, 220});
        for (const char* name : {"home", "work", "urgent"})
            store->addTag(name);
        picture("labels-three", id, panel, {320, 300});
        {
            ViewHost host([&] { return themed(id, panel()); }, {320, 300});
            settle(host);
            std::vector<AccessibilityElement> tree = host.accessibilityTree();
            // Takes the first delete button in the tree; the question checked below names “home”,
            // the first label added.
            const AccessibilityElement* trash = findElement(tree, "Delete label");
            ASSERT_TRUE(trash);
            click(host, {trash->frame.midX(), trash->frame.midY()});
            ASSERT_TRUE(shows(host, "Delete “home”?"));
            // The deletion is asked for but not confirmed, so the three labels are still there
            // afterwards.
            write(host, "labels-confirm", id);
        }
        // Adds “label 3” to “label 49”, 47 labels, which with the three above makes fifty.
        for (int i = 3; i < 50; ++i)
            store->addTag("label " + std::to_string(i));
        picture("labels-fifty", id, panel, {320, 460});
        for (const auto& tag : store->tags())
            store->deleteTag(tag.id);
    }
}

// Pictures the whole widget with its live argument false, with and without a box. The hosts with a
// box leave room for the padding: 760 + 32 = 792 of 800, and 1000 + 32 = 1032 of 1040.
TEST_F(BoardPictures, Widgets)
{
    for (const char* id : themes) {
        OverlayTheme t = theme(id);
        picture("widget-still", id, [&] { return BoardWidgetView(t, "full", std::nullopt, false, Size{760, 420}, *store).body(); },
                {800, 460});
        picture("widget-tasks-unboxed", id,
                [&] { return BoardWidgetView(t, "tasks", std::nullopt, false, std::nullopt, *store).body(); }, {360, 520});
        picture("widget-tasks-boxed", id,
                [&] { return BoardWidgetView(t, "tasks", std::string("Today's list"), false, Size{1000, 600}, *store).body(); },
                {1040, 640});
    }
}

// The quick add holding more text than it shows, a due date typed: the field ends before the chip
// and keeps the end of the text, where the caret is, in view.
TEST_F(BoardPictures, QuickAddWithLongText)
{
    for (const char* id : themes) {
        OverlayTheme t = theme(id);
        Size box{360, 240};
        // The host is the box plus 16 points of padding on each side, 392 × 272, so the sampled
        // corner lies in the padding. Return is never pressed, so the text is not submitted and
        // the next theme starts with the same store.
        ViewHost host([&] { return themed(id, BoardWidgetView(t, "tasks", std::nullopt, true, box, *store).body()); },
                      {box.width + 32, box.height + 32});
        settle(host);
        click(host, at(host, "Add a task"));
        type(host, "Ask the landlord about the dripping kitchen tap and the hall light tomorrow");
        // The text search is case-sensitive: the typed “tomorrow” does not satisfy it, only the
        // chip's capitalised word does.
        ASSERT_TRUE(shows(host, "Tomorrow")) << "the chip shows";
        wait(host, 1.0); // the chip has sprung in
        write(host, "quickadd-long", id);
        auto tree = host.accessibilityTree();
        // Finds the first text field depth first, by role instead of label. It is a std::function
        // because a lambda has no name of its own to call itself by, and what it returns points
        // into the tree above.
        std::function<const AccessibilityElement*(const std::vector<AccessibilityElement>&)> field =
            [&](const auto& elements) -> const AccessibilityElement* {
            for (const auto& e : elements) {
                if (e.role == AccessibilityRole::TextField)
                    return &e;
                if (const auto* inner = field(e.children))
                    return inner;
            }
            return nullptr;
        };
        const AccessibilityElement* typed = field(tree);
        const AccessibilityElement* chip = findElement(tree, "Tomorrow");
        ASSERT_TRUE(typed && chip);
        EXPECT_LE(typed->frame.maxX(), chip->frame.x) << "the field ends before the chip";
    }
}

// The note editor growing out of its card (all it holds inside its moving edge) and open over the
// notes, its shadow all round it.
TEST_F(BoardPictures, NoteSheetAndItsShadow)
{
    // Added once, ahead of the loop: the passes only open a note and never delete one, so all
    // themes can share the two.
    store->addNote({.title = "Groceries", .body = "milk, eggs and bread"});
    store->addNote({.title = "Ideas", .body = "a garden bench under the apple tree"});
    for (const char* id : themes) {
        OverlayTheme t = theme(id);
        for (auto [name, box] : {std::pair{"notesheet", Size{520, 420}}, std::pair{"notesheet-full", Size{760, 420}}}) {
            // The name is a plain character pointer; making it a std::string compares the text and
            // not the addresses.
            const char* look = std::string(name) == "notesheet" ? "notes" : "full";
            ViewHost host([&] { return themed(id, BoardWidgetView(t, look, std::nullopt, true, box, *store).body()); },
                          {box.width + 32, box.height + 32});
            settle(host);
            ASSERT_TRUE(clickLabel(host, "Groceries"));
            // 0.06 seconds of virtual time catches the sheet partway through growing; the full
            // second further down lets it finish.
            wait(host, 0.06);
            write(host, std::string(name) + "-growing", id);
            wait(host, 1.0);
            ASSERT_TRUE(shows(host, "Done")) << "the sheet is open";
            write(host, name, id);
        }
    }
}

} // namespace
} // namespace ovra::testing
