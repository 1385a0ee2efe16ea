/*
 * Checks the board's menus, colours, layouts, filters, sort orders and label chips by feeding them
 * fixed input and comparing the answers with values written in the tests. Many tests walk a local
 * table of cases and stream the case's key into the check, so a failure names its row. Menus are
 * flattened to strings by titles() and their rows pressed by index, with bindings that read and
 * write local variables, so an action's effect can be read back directly. The kept-order and
 * kept-section tests have no written answers: they compare a listing given a kept order with one
 * worked out without it. Tests that lay out or build views first install a local virtual loop as
 * the main loop and remove it at the end.
 */
#include "BoardViewsTesting.h"

#include "board-views/BoardContext.h"
#include "board-views/BoardMetrics.h"
#include "board-views/BoardPalette.h"
#include "board-views/BoardWidgetView.h"
#include "board-views/MasonryLayout.h"
#include "board-views/TaskListing.h"
#include "board-views/TaskRail.h"
#include "capture/checks/NoteGridChecks.h"
#include "support/CheckRowTesting.h"
#include "kit/OvraPicker.h"
#include "ui/views/View.h"

#include <cmath>
#include <limits>
#include <map>

namespace ovra::testing {
namespace {

using Tag = BoardStore::Tag;

// Turns each header, divider and item row into one string, so a position in the result is also the
// position in items. Tests lean on this when they read "* Text" at index 2 and then press
// items[2]. Headers get "# ", dividers become "--" and checked rows get "* ".
std::vector<std::string> titles(const std::vector<OvraMenuItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items) {
        switch (i.row.kind) {
        case PopupRow::Kind::Header: out.push_back("# " + i.row.title); break;
        case PopupRow::Kind::Divider: out.push_back("--"); break;
        case PopupRow::Kind::Item: out.push_back((i.row.checked ? "* " : "") + i.row.title); break;
        }
    }
    return out;
}

// Sets only the theme and the tags. A test that presses a row needing a callback, such as
// manageLabels, has to assign it itself.
BoardContext contextWith(std::vector<Tag> tags)
{
    BoardContext ctx;
    ctx.theme = theme("daylight");
    ctx.tags = std::move(tags);
    return ctx;
}

// The order is deliberately usable as evidence: home, work, urgent is not alphabetical, so a menu
// listing them this way shows that it follows the tags and doesn't sort them.
std::vector<Tag> threeTags() { return {{"h", "home"}, {"w", "work"}, {"u", "urgent"}}; }

TEST(BoardContext, NamesFollowTagOrderAndSkipUnknownIds)
{
    BoardContext ctx = contextWith(threeTags());
    // The ids are asked for as u, h but answered as home, urgent, because the tag list sets the
    // order and not the argument. In the next check "gone" has no tag and is dropped, and the
    // repeated w gives its name once.
    EXPECT_EQ(ctx.names({"u", "h"}), (std::vector<std::string>{"home", "urgent"}));
    EXPECT_EQ(ctx.names({"gone", "w", "w"}), (std::vector<std::string>{"work"}));
    EXPECT_TRUE(ctx.names({}).empty());
}

TEST(BoardContext, LabelMenuEndsInNewOrEditLabels)
{
    int managed = 0;
    std::vector<std::string> toggled;
    BoardContext none = contextWith({});
    none.manageLabels = [&] { ++managed; };
    // With no tags there is no row to toggle, so the toggle callback can be left empty. The last
    // row is then the only one, at index 1 after the header.
    auto empty = none.labelItems({}, {});
    EXPECT_EQ(titles(empty), (std::vector<std::string>{"# Labels", "New label…"}));
    EXPECT_EQ(empty[1].row.icon, "plus");
    empty[1].row.action();
    EXPECT_EQ(managed, 1);

    BoardContext three = contextWith(threeTags());
    auto items = three.labelItems({"w"}, [&](const std::string& id) { toggled.push_back(id); });
    EXPECT_EQ(titles(items), (std::vector<std::string>{"# Labels", "home", "* work", "urgent", "Edit labels…"}));
    EXPECT_EQ(items[4].row.icon, "pencil");
    EXPECT_EQ(items[1].row.icon, "tag");
    // Row 3 is "urgent" (0 is the header), and its action hands over the tag's id "u", not its
    // title.
    items[3].row.action();
    EXPECT_EQ(toggled, (std::vector<std::string>{"u"}));
}

TEST(BoardPalette, KeysNamesAndPlates)
{
    // Colour keys are case-sensitive: "Coral" has no rgb value although "coral" is a key.
    // "default" has none either, so a caller must handle an empty result for it even though it has
    // a label.
    EXPECT_FALSE(BoardPalette::rgb("Coral"));
    EXPECT_FALSE(BoardPalette::rgb(""));
    EXPECT_FALSE(BoardPalette::rgb("default"));
    EXPECT_EQ(BoardPalette::label("Coral"), "Coral");
    EXPECT_EQ(BoardPalette::label("coral"), "Coral");
    EXPECT_EQ(BoardPalette::label("default"), "None");
    ASSERT_EQ(BoardPalette::names().size(), 8u);
    EXPECT_EQ(BoardPalette::names()[7].first, "graphite");

    OverlayTheme light = theme("daylight"), dark = theme("midnight");
    // The table below takes daylight as dark text on light and midnight as the reverse. These
    // assertions stop the test here if a theme no longer fits, instead of letting every plate
    // number fail.
    ASSERT_LT(luminance(light.text), 0.5);
    ASSERT_GE(luminance(dark.text), 0.5);
    // A plate is the theme's base grey with some of the colour mixed in, and just the grey for
    // "default" or an unknown key. Coral is 0.95, 0.55, 0.51. On dark, 28% of it over 0.115 gives
    // a red of 0.115 + 0.835 × 0.28 = 0.3488; on light, 36% over 0.975 gives a green of 0.975 −
    // 0.425 × 0.36 = 0.822.
    struct Case {
        const char* key;
        const OverlayTheme* theme;
        double r, g, b;
    } cases[] = {
        {"default", &light, 0.975, 0.975, 0.975},
        {"unknown", &dark, 0.115, 0.115, 0.115},
        {"coral", &light, 0.966, 0.822, 0.8076},
        {"coral", &dark, 0.115 + (0.95 - 0.115) * 0.28, 0.115 + (0.55 - 0.115) * 0.28, 0.115 + (0.51 - 0.115) * 0.28},
    };
    for (const Case& c : cases) {
        Color p = BoardPalette::plate(c.key, *c.theme);
        EXPECT_NEAR(p.red, c.r, 1e-9) << c.key;
        EXPECT_NEAR(p.green, c.g, 1e-9) << c.key;
        EXPECT_NEAR(p.blue, c.b, 1e-9) << c.key;
        // A plate is opaque: the mixing is done in the colour itself, not through alpha.
        EXPECT_EQ(p.alpha, 1);
    }
}

TEST(BoardField, FillsAndBordersByColourAndTheme)
{
    OverlayTheme light = theme("daylight"), dark = theme("midnight");
    // fill and border are factors on the base colour's own alpha. An unknown colour such as "nope"
    // is treated like "default" and uses the theme's text colour. For a tinted field the theme
    // changes the fill (0.32 on light, 0.24 on dark when inactive), while the border factor stays
    // at 0.45 or 0.80.
    struct Case {
        const OverlayTheme* theme;
        const char* color;
        bool active;
        double fill, border;
        bool tinted;
    } cases[] = {
        {&light, "default", false, 0.06, 0.10, false}, {&light, "nope", true, 0.10, 0.30, false},
        {&light, "sky", false, 0.32, 0.45, true},      {&light, "sky", true, 0.38, 0.80, true},
        {&dark, "sky", false, 0.24, 0.45, true},       {&dark, "sky", true, 0.30, 0.80, true},
    };
    for (const Case& c : cases) {
        BoardFieldColors colors = boardFieldColors(*c.theme, c.active, c.color);
        // The palette is dereferenced only for tinted cases, so "sky" must remain a palette key
        // for this test to run.
        Color base = c.tinted ? *BoardPalette::color("sky") : c.theme->text;
        EXPECT_NEAR(colors.fill.alpha, base.alpha * c.fill, 1e-9) << c.color << c.active;
        EXPECT_NEAR(colors.border.alpha, base.alpha * c.border, 1e-9) << c.color << c.active;
        EXPECT_EQ(colors.fill.red, base.red);
    }
}

// The shortest column, a caption's row and a card's checklist order, as the self-test checks them.
TEST(NoteGrid, SelfTestRowsPass) { testing::expectRowsPass(NoteGridChecks::all()); }

TEST(MasonryLayout, BreaksStackAndEmptyGridsHaveNoHeight)
{
    using Item = MasonryLayout::Item;
    // Two breaks in a row stack with the spacing between them.
    auto two = MasonryLayout::place({Item{20, true}, Item{30, true}}, 500, 10);
    // The first break takes 0 to 20, the spacing of 10 follows, and the second takes 30 to 60. No
    // spacing is added after the last one, so the height is 60.
    EXPECT_EQ(two.frames[1].y, 30);
    EXPECT_EQ(two.height, 60);
    EXPECT_EQ(MasonryLayout::place({}, 390, 10).height, 0);
    EXPECT_TRUE(MasonryLayout::place({}, 390, 10).frames.empty());
}

TEST(MasonryLayout, NearTiesGoToTheLeftColumn)
{
    // Two cards fill the columns; the third goes where the top is more than 0.5 lower.
    struct Case {
        double left, right;
        double thirdX;
    } cases[] = {{100.5, 100, 0}, {100.4, 100, 0}, {100, 100, 0}, {100.6, 100, 200}, {101, 100, 200}, {100, 101, 0}};
    for (const Case& c : cases) {
        // A width of 390 makes two columns of 190, so x is 0 on the left and 200 on the right.
        // With 100.5 against 100 the difference isn't more than 0.5 and the third card stays left;
        // with 100.6 it goes right.
        auto p = MasonryLayout::place({{c.left}, {c.right}, {10}}, 390, 10);
        EXPECT_EQ(p.frames[2].x, c.thirdX) << c.left << " " << c.right;
    }
}

TEST(MasonryLayout, ColumnsByWidth)
{
    // With a spacing of 10, n columns need n × 190 + (n − 1) × 10, which gives the steps at 390,
    // 590 and 790. The count stops at four: 1000 could hold five, which need 990, but gives four
    // of (1000 − 30) / 4 = 242.5. Zero and negative widths still make one column, whose width is
    // passed through unchanged.
    struct Case {
        double width;
        int columns;
        double column;
    } cases[] = {
        {389, 1, 389}, {390, 2, 190}, {589, 2, 289.5}, {590, 3, 190}, {790, 4, 190}, {1000, 4, 242.5},
        {0, 1, 0},     {-50, 1, -50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MasonryLayout::columns(c.width, 10), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(MasonryLayout::columnWidth(c.width, 10), c.column) << c.width;
    }
    // Widths that are infinite, not a number or huge must still give one finite frame per card,
    // since these values would otherwise spread into the positions of everything placed after
    // them.
    for (double odd : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        auto p = MasonryLayout::place({{40}, {40}}, odd, 10);
        ASSERT_EQ(p.frames.size(), 2u);
        EXPECT_TRUE(std::isfinite(p.frames[1].x) && std::isfinite(p.frames[1].width)) << odd;
    }
}

TEST(MasonryLayout, MeasuresAnUnspecifiedWidthAs424)
{
    VirtualLoop loop(monday());
    // The main loop is held as a pointer to a local, so it has to be set back to null before the
    // test returns and loop is destroyed.
    MainLoop::setMain(&loop);
    Views cards;
    for (double h : {60.0, 30.0, 30.0})
        cards.push_back(ColorView(Color::black()).frame(std::nullopt, h));
    cards.push_back(masonryBreak(ColorView(Color::black()).frame(std::nullopt, 20)));
    // fixedSize() keeps the host's 1000 from reaching the layout as its width, so the layout has
    // to fall back on its own 424.
    ViewHost host([&] { return MasonryLayout::view(10, cards).fixedSize(); }, {1000, 800});
    host.update();
    // 424: two columns of 207; 60 left, 30 + 30 right (80 with the gaps), then the break below both.
    EXPECT_EQ(host.fittingSize(), Size(424, 80 + 20));
    MainLoop::setMain(nullptr);
}

TEST(BoardWidgetView, ColumnWidths)
{
    using W = BoardWidgetView::Widths;
    // With both columns shown in a box, the widths and a fixed 33 add up to the box: 240 + 227 +
    // 33 = 500 and 340 + 627 + 33 = 1000. The first column stays within 240 and 340 and the second
    // doesn't go below 180, so a box of 300 gets 240 and 180, more than it can hold. A width that
    // isn't a number lands on the same two minimums. A look with one column gives it the whole box
    // and the other 0.
    struct Case {
        const char* look;
        std::optional<Size> box;
        W widths;
    } cases[] = {
        {"full", std::nullopt, {300, 424}},   {"tasks", std::nullopt, {300, 424}}, {"notes", std::nullopt, {300, 424}},
        {"full", Size{500, 400}, {240, 227}}, {"full", Size{1000, 400}, {340, 627}}, {"full", Size{300, 400}, {240, 180}},
        {"tasks", Size{500, 400}, {500, 0}},  {"notes", Size{500, 400}, {0, 500}},   {"", Size{800, 400}, {304, 463}},
        {"full", Size{std::numeric_limits<double>::quiet_NaN(), 400}, {240, 180}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoardWidgetView::widths(c.look, c.box), c.widths) << c.look << (c.box ? c.box->width : -1);
}

TEST(BoardFilterBar, SearchWidthAndPrompt)
{
    // The width grows with the box between two bounds: 120 without a box or in a narrow one, 160
    // at 400, and no more than 190 at 600.
    struct Case {
        std::optional<Size> box;
        double width;
    } cases[] = {{std::nullopt, 120}, {Size{300, 200}, 120}, {Size{400, 200}, 160}, {Size{600, 200}, 190}};
    for (const Case& c : cases)
        EXPECT_EQ(BoardWidgetView::searchWidth(c.box), c.width);
    EXPECT_EQ(BoardWidgetView::searchPrompt("tasks"), "Search tasks");
    EXPECT_EQ(BoardWidgetView::searchPrompt("notes"), "Search notes");
    EXPECT_EQ(BoardWidgetView::searchPrompt("full"), "Search");
}

TEST(BoardWidgetView, LookKeyNamesEveryColourAndTheFace)
{
    OverlayTheme t = theme("paper");
    std::string key = BoardWidgetView::lookKey(t);
    // rfind with position 0 finds the text only at the very start, so this checks that the key
    // begins with the theme's id followed by a colour.
    EXPECT_EQ(key.rfind("paper|#", 0), 0u) << key;
    EXPECT_NE(key.find("|#211F1CFF|"), std::string::npos) << key;
    OverlayTheme faded = t;
    faded.text = t.text.opacity(0.5);
    EXPECT_NE(BoardWidgetView::lookKey(faded), key);
    OverlayTheme design = t;
    // Removing the face must change the key, which holds only while the paper theme comes with a
    // face of its own.
    design.fontFace.reset();
    EXPECT_NE(BoardWidgetView::lookKey(design), key);
}

// Each part the key names gives a key of its own, asked after the theme or before it, and the
// theme asked again gives its own key back.
TEST(BoardWidgetView, LookKeyFollowsEveryPartItNames)
{
    OverlayTheme t = theme("paper");
    std::string key = BoardWidgetView::lookKey(t);
    // Each change has to alter the value it touches, whatever the paper theme holds, or the keys
    // would rightly be equal. That is why the design case picks Rounded when the theme is Serif
    // and Serif otherwise.
    struct Case {
        std::string part;
        std::function<void(OverlayTheme&)> change;
    } cases[] = {
        {"id", [](OverlayTheme& o) { o.id = "other"; }},
        {"text", [](OverlayTheme& o) { o.text = o.text.opacity(0.5); }},
        {"accent", [](OverlayTheme& o) { o.accent = Color::black(); }},
        {"accent text", [](OverlayTheme& o) { o.accentText = o.accent; }},
        {"face", [](OverlayTheme& o) { o.fontFace = "Other Face"; }},
        {"design", [](OverlayTheme& o) { o.font = o.font == FontDesign::Serif ? FontDesign::Rounded : FontDesign::Serif; }},
    };
    for (const Case& c : cases) {
        OverlayTheme changed = t;
        c.change(changed);
        std::string changedKey = BoardWidgetView::lookKey(changed);
        EXPECT_NE(changedKey, key) << c.part;
        // Asking for the first theme between two askings for the changed one would expose a
        // remembered key that is given back for the wrong theme.
        EXPECT_EQ(BoardWidgetView::lookKey(t), key) << c.part;
        EXPECT_EQ(BoardWidgetView::lookKey(changed), changedKey) << c.part;
    }
    OverlayTheme renamed = t;
    renamed.name = "Another name"; // not a part of the key
    EXPECT_EQ(BoardWidgetView::lookKey(renamed), key);
}

TEST(BoardWidgetView, VisibleTasksByQueryAndLabel)
{
    BoardStore::Stored board;
    auto add = [&](std::string id, std::string title, std::optional<std::string> notes, std::vector<std::string> labels,
                   bool deleted = false) {
        BoardStore::Todo t;
        t.id = std::move(id);
        t.title = std::move(title);
        t.notes = std::move(notes);
        t.labels = std::move(labels);
        t.deleted = deleted;
        board.tasks.push_back(t);
    };
    add("a", "Call the Bank", std::nullopt, {"w"});
    add("b", "Groceries", std::string("ask the bank about fees"), {});
    add("c", "Dentist", std::nullopt, {"w"});
    add("d", "bank (gone)", std::nullopt, {}, true);
    // The label must be on the board, because effective() drops a label filter whose tag isn't
    // there and "w" would then show everything.
    board.labels = {{"w", "work"}};
    // Runs the filter through effective() first and joins the ids of the tasks left, so "ab"
    // checks both which tasks pass and their order.
    auto ids = [&](const BoardFilter& f) {
        std::string out;
        for (const auto& t : BoardWidgetView::visibleTasks(board, BoardWidgetView::effective(f, BoardStore::tags(board))))
            out += t.id;
        return out;
    };
    // The query is trimmed and matched without regard to case, in the title (a) or the notes (b).
    // Task d has "bank" in its title as well, but deleted tasks don't show.
    EXPECT_EQ(ids({.query = "  BANK "}), "ab");
    EXPECT_EQ(ids({.query = "   "}), "abc");
    EXPECT_FALSE(BoardWidgetView::filtersTasks({.query = "   "}));
    EXPECT_EQ(ids({.label = "w"}), "ac");
    EXPECT_TRUE(BoardWidgetView::filtersTasks({.label = "w"}));
    // A label deleted elsewhere filters nothing, and the rail isn't marked filtered.
    BoardFilter stale{.label = "gone"};
    EXPECT_EQ(ids(stale), "abc");
    EXPECT_FALSE(BoardWidgetView::filtersTasks(BoardWidgetView::effective(stale, BoardStore::tags(board))));
}

TEST(BoardFilterBar, MenuRowsByLookAndFilter)
{
    VirtualLoop loop(monday());
    MainLoop::setMain(&loop);
    BoardFilter current;
    Binding<BoardFilter> filter{[&] { return current; }, [&](BoardFilter f) { current = std::move(f); }};
    bool editing = false;
    Binding<bool> editingLabels{[&] { return editing; }, [&](bool on) { editing = on; }};
    // The filter f decides which rows are checked, while the rows' actions write through the
    // binding to current. The two are separate, so a test that presses rows must first set current
    // to match f.
    auto rows = [&](const char* look, const BoardFilter& f, std::vector<Tag> tags) {
        BoardWidgetView view(theme("daylight"), look, std::nullopt, true, std::nullopt);
        return view.filterItems(f, tags, filter, editingLabels);
    };
    std::vector<std::string> notesPart{"# Notes", "Lists", "Text", "Archived", "# Colour", "No colour", "Coral", "Sand",
                                       "Sage", "Sky", "Lilac", "Rose", "Graphite", "--"};
    // tags chooses between threeTags() and none, which decides both the last label row's wording
    // and whether a label is stale. The query of two blanks still brings up "Clear filters",
    // although filtersTasks() doesn't count blanks as filtering.
    struct Case {
        const char* look;
        BoardFilter filter;
        bool tags;
        std::vector<std::string> tail;
        std::vector<std::string> head;
    } cases[] = {
        {"tasks", {}, false, {"New label…"}, {}},
        {"tasks", {.query = "  "}, true, {"Edit labels…", "Clear filters"}, {}},
        {"tasks", {.label = "gone"}, true, {"Edit labels…"}, {}}, // a stale label is no filter
        {"full", {}, true, {"Edit labels…"}, notesPart},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = c.head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        std::vector<Tag> tags = c.tags ? threeTags() : std::vector<Tag>{};
        EXPECT_EQ(titles(rows(c.look, BoardWidgetView::effective(c.filter, tags), tags)), expected) << c.look;
    }

    // Checked rows and what picking them does.
    auto full = rows("notes", {.color = "default", .kind = BoardFilter::Kind::Text}, {});
    auto t = titles(full);
    EXPECT_EQ(t[2], "* Text");
    EXPECT_EQ(t[5], "* No colour");
    EXPECT_EQ(full[5].row.icon, "circle");
    // A colour row carries a dot in place of an icon, whereas "No colour" has an icon.
    EXPECT_EQ(full[6].row.icon, std::nullopt);
    EXPECT_EQ(full[6].row.dot, BoardPalette::color("coral")) << "a colour row shows its colour";
    EXPECT_EQ(full[12].row.dot, BoardPalette::color("graphite"));
    EXPECT_EQ(t.back(), "Clear filters");
    current = {.color = "default", .kind = BoardFilter::Kind::Text};
    full[1].row.action(); // "Lists" while "Text" is checked switches the kind
    EXPECT_EQ(current.kind, BoardFilter::Kind::List);
    // current.kind is List by now, yet picking "Text" clears it instead of setting it. A kind row
    // goes by the filter its menu was built with, not by the binding's present value.
    full[2].row.action(); // the checked "Text" again clears it
    EXPECT_EQ(current.kind, std::nullopt);
    // "No colour" filters by the key "default", which differs from having no colour filter at all.
    // Picking the checked row again goes back to the latter.
    full[5].row.action();
    EXPECT_EQ(current.color, std::nullopt);
    // Unlike the kind rows, this one reads the binding at each press. Two presses of the same row
    // therefore return to false; a value fixed when the menu was built would write true twice.
    full[3].row.action(); // "Archived" flips the current value
    full[3].row.action();
    EXPECT_FALSE(current.archived);
    // The row before "Clear filters" is "New label…" here, since the menu was built with no tags.
    full[full.size() - 2].row.action();
    EXPECT_TRUE(editing);
    // Gives the filter a query and a label the menu was not built with, to show that clearing
    // resets the whole filter and not just the parts that were checked.
    current = {.query = "x", .label = "h"};
    full.back().row.action();
    EXPECT_EQ(current, BoardFilter{});
    MainLoop::setMain(nullptr);
}

TEST(SortButton, UnknownStoredOrderShowsTheFallback)
{
    std::string raw = "sideways";
    // Counts calls of the setter, because writing "alpha" over "alpha" can't be seen in raw
    // itself.
    int writes = 0;
    Binding<std::string> binding{[&] { return raw; }, [&](std::string v) {
                                     raw = std::move(v);
                                     ++writes;
                                 }};
    auto items = sortItems(binding, TaskRail::sortCases(), 0);
    EXPECT_EQ(titles(items), (std::vector<std::string>{"# Sort by", "* Smart", "Due date", "A to Z", "Newest", "My order"}));
    EXPECT_EQ(items[5].row.icon, "hand.draw");
    EXPECT_EQ(raw, "sideways"); // read, not rewritten
    raw = "alpha";
    // The rows are built again after raw changes, so that "A to Z" at index 3 is the current row
    // when it is pressed.
    items = sortItems(binding, TaskRail::sortCases(), 0);
    items[3].row.action(); // the current row writes its value again
    EXPECT_EQ(raw, "alpha");
    EXPECT_EQ(writes, 1);
    items[5].row.action();
    EXPECT_EQ(raw, "manual");
    EXPECT_EQ(TaskRail::sortOf("sideways"), TaskSort::Smart);
}

// A kept order answers as sorting afresh through ticks, moves, edits of what the order reads and
// changes of order.
TEST(TaskRail, KeptOrderListsAsSortingAfresh)
{
    SystemTime now = monday();
    std::vector<BoardStore::Todo> tasks;
    // Spreads the values so that the sorts disagree: titles run against the ids, and order is a
    // shuffle without repeats because 7 and 12 share no factor. Tasks whose index isn't a multiple
    // of 3 are due at −30, −6, 18 or 42 hours from now, so some are past and some ahead.
    for (int i = 0; i < 12; ++i) {
        BoardStore::Todo t;
        t.id = "t" + std::to_string(i);
        t.title = "Task " + std::to_string(11 - i);
        if (i % 3)
            t.due = now + std::chrono::hours(24 * (i % 4) - 30);
        t.important = i % 5 == 0;
        t.order = double((i * 7) % 12);
        t.done = i == 4;
        t.doneAt = t.done ? std::optional(now) : std::nullopt;
        tasks.push_back(t);
    }
    // refs points into tasks, so it is filled only after the last push_back, which could move the
    // elements. Later edits to a task are then seen through refs without rebuilding it.
    BoardSort::TaskRefs refs;
    for (const auto& t : tasks)
        refs.push_back(&t);
    auto order = TaskListing::makeOrder();
    std::set<std::string> lingering;
    // The listing without a kept order is the reference. The new order is asked before the
    // long-lived one, so it answers before that one has dealt with this step's change.
    auto expectSame = [&](TaskSort sort, const std::string& step) {
        TaskListing::Lists fresh = TaskListing::lists(refs, sort, lingering, now);
        // A new rail's order, which may take the last order worked out (the last step's), and the
        // rail's own kept one.
        auto another = TaskListing::makeOrder();
        for (TaskListing::Order* kept : {another.get(), order.get()}) {
            TaskListing::Lists listed = TaskListing::lists(refs, sort, lingering, now, kept);
            EXPECT_EQ(listed.open, fresh.open) << step;
            EXPECT_EQ(listed.done, fresh.done) << step;
            EXPECT_EQ(listed.doneToday, fresh.doneToday) << step;
            EXPECT_EQ(listed.sections, fresh.sections) << step;
        }
    };
    // The steps build on each other: each change applies to what the earlier ones left behind, so
    // moving or removing one alters what the later ones test.
    struct Step {
        std::string name;
        TaskSort sort;
        std::function<void()> change;
    } steps[] = {
        {"first", TaskSort::Smart, [] {}},
        {"tick lingers", TaskSort::Smart, [&] { tasks[2].done = true; tasks[2].doneAt = now; lingering.insert("t2"); }},
        {"row moves down", TaskSort::Smart, [&] { lingering.clear(); }},
        {"untick", TaskSort::Smart, [&] { tasks[2].done = false; tasks[2].doneAt.reset(); }},
        {"important", TaskSort::Smart, [&] { tasks[7].important = true; }},
        {"new due", TaskSort::Smart, [&] { tasks[3].due = now - std::chrono::hours(100); }},
        {"no due", TaskSort::Smart, [&] { tasks[3].due.reset(); }},
        {"moved by hand", TaskSort::Smart, [&] { tasks[9].order = -1; }},
        {"fewer tasks", TaskSort::Smart, [&] { refs.erase(refs.begin() + 5); }},
        {"other tasks in order", TaskSort::Smart, [&] { std::swap(refs[0], refs[1]); }},
        {"by due", TaskSort::Due, [] {}},
        {"by due, edited", TaskSort::Due, [&] { tasks[1].due = now + std::chrono::hours(1); }},
        {"alphabetical", TaskSort::Alpha, [&] { tasks[6].title = "A first"; }},
        {"smart again", TaskSort::Smart, [] {}},
    };
    for (auto& step : steps) {
        step.change();
        expectSame(step.sort, step.name);
    }
}

// Kept sections answer as sectioning afresh while the clock passes timed dues, rows tick, linger
// and leave, and the day turns.
TEST(TaskRail, KeptSectionsListAsSectioningAfresh)
{
    SystemTime now = monday() + std::chrono::hours(12);
    std::vector<BoardStore::Todo> tasks;
    // Minutes from the starting time, with an empty entry for a task without a due. The loop below
    // reads exactly eight entries, so its bound and this table must change together.
    const std::optional<std::chrono::minutes> dues[] = {
        std::chrono::minutes(-30), std::chrono::minutes(20),   std::chrono::minutes(50), std::chrono::minutes(-90),
        std::chrono::minutes(90),  std::chrono::minutes(-2000), std::chrono::minutes(2000), std::nullopt,
    };
    for (int i = 0; i < 8; ++i) {
        BoardStore::Todo t;
        t.id = "t" + std::to_string(i);
        t.title = "Task " + std::to_string(i);
        if (dues[i])
            t.due = now + *dues[i];
        t.allDay = i == 4;
        t.order = double(i);
        tasks.push_back(t);
    }
    BoardSort::TaskRefs refs;
    for (const auto& t : tasks)
        refs.push_back(&t);
    // Each order kept by its own rail, so each step finds the sections its last step made.
    std::map<TaskSort, std::shared_ptr<TaskListing::Order>> orders{{TaskSort::Smart, TaskListing::makeOrder()},
                                                                {TaskSort::Due, TaskListing::makeOrder()}};
    std::set<std::string> lingering;
    // Ticks a task without adding it to lingering, so its row leaves the open list at once unless
    // the step adds the id as well.
    auto tick = [&](int i) {
        tasks[std::size_t(i)].done = true;
        tasks[std::size_t(i)].doneAt = now;
    };
    // Time adds up across the steps. The first 30 minutes pass the due of t1 at 20 but not that of
    // t2 at 50; the next 30 pass t2 in the same step that makes it all day.
    struct Step {
        std::string name;
        std::function<void()> change;
    } steps[] = {
        {"first", [] {}},
        {"again", [] {}},
        {"clock passes a timed due", [&] { now += std::chrono::minutes(30); }},
        {"past due tick lingers", [&] { tick(0); lingering.insert("t0"); }},
        {"its row leaves", [&] { lingering.clear(); }},
        {"a row leaves at once", [&] { tick(3); }},
        {"the last of a section leaves", [&] { tick(6); }},
        {"timed becomes all day", [&] { tasks[2].allDay = true; now += std::chrono::minutes(30); }},
        {"untick", [&] { tasks[0].done = false; tasks[0].doneAt.reset(); }},
        {"next day", [&] { now += std::chrono::hours(24); }},
    };
    for (auto& step : steps) {
        step.change();
        // Both sorts are listed at every step, each with the order kept for it, so every change of
        // time or tick reaches both sets of sections.
        for (TaskSort sort : {TaskSort::Smart, TaskSort::Due}) {
            TaskListing::Lists fresh = TaskListing::lists(refs, sort, lingering, now);
            auto another = TaskListing::makeOrder();
            for (TaskListing::Order* kept : {orders[sort].get(), another.get()}) {
                TaskListing::Lists listed = TaskListing::lists(refs, sort, lingering, now, kept);
                EXPECT_EQ(listed.open, fresh.open) << step.name;
                EXPECT_EQ(listed.sections, fresh.sections) << step.name;
            }
        }
    }
}

TEST(BoardReorder, DropsOfNothingOrOfItselfAreRefused)
{
    // An empty drag and a row dropped on itself give no move. When several ids are dragged, the
    // first one is the one moved, so b and c dropped on a give b.
    EXPECT_EQ(reorderDrop({}, "a"), std::nullopt);
    EXPECT_EQ(reorderDrop({"a"}, "a"), std::nullopt);
    EXPECT_EQ(reorderDrop({"b", "c"}, "a"), std::optional<std::string>("b"));
}

TEST(LabelChips, ShowAsManyChipsAsFit)
{
    VirtualLoop loop(monday());
    MainLoop::setMain(&loop);
    OverlayTheme t = theme("daylight");
    // The count is the number of labels left out of three: at 400 wide with a limit of 2 it is
    // "+1", and at 75 only one chip fits, so "+2". A limit of 0 also gives "+2" and not "+3", so
    // one chip still stands.
    struct Case {
        double width;
        int limit;
        std::vector<std::string> shown;
    } cases[] = {
        {400, 2, {"home", "work", "+1"}},
        {75, 2, {"home", "+2"}},
        {30, 2, {"+2"}}, // a truncated first chip and the count
        {400, 0, {"+2"}},
        {400, 5, {"home", "work", "urgent"}},
    };
    for (const Case& c : cases) {
        ViewHost host([&] { return LabelChips(t, {"home", "work", "urgent"}, c.limit).frame(c.width, 20, Alignment::leading()); },
                      {500, 100});
        host.update();
        auto tree = host.accessibilityTree();
        std::vector<std::string> texts;
        // A std::function because the lambda calls itself. Only elements without children give
        // their label, so a container's own label can't stand in for a chip's text.
        std::function<void(const std::vector<AccessibilityElement>&)> walk = [&](const auto& es) {
            for (const auto& e : es) {
                if (e.children.empty())
                    texts.push_back(e.label);
                walk(e.children);
            }
        };
        walk(tree);
        // Looks only for the presence of each text, not for its order or for extra ones. The two
        // checks after it cover what must be absent: a count when everything fits, and "work" when
        // there is room for one chip.
        for (const auto& s : c.shown)
            EXPECT_NE(std::find(texts.begin(), texts.end(), s), texts.end()) << c.width << " " << s;
        if (c.limit == 5)
            EXPECT_EQ(std::find(texts.begin(), texts.end(), "+1"), texts.end());
        if (c.width == 75)
            EXPECT_EQ(std::find(texts.begin(), texts.end(), "work"), texts.end());
    }
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra::testing
