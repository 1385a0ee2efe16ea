/*
 * Tests the notes area of a board in three layers. The first calls the ordering, capping and
 * empty-state helpers with plain notes; the second checks one card's preview text, menu rows and
 * equality; the third runs a whole area in a ViewHost and drives it with pointer and scroll
 * events. The hosted tests share one pattern: fill the store, advance the loop so edit times
 * differ, build the host, then settle it after an event or store change before reading frames,
 * labels or pixels. Lazy building and damaged redraws are judged against a grid with every card
 * built and against a full render.
 */
#include "BoardViewsTesting.h"

#include "board-views/BoardMetrics.h"
#include "board-views/BoardWidgetView.h"
#include "board-views/NoteCard.h"
#include "board-views/NoteCardBody.h"
#include "board-views/NotesArea.h"
#include "kit/OvraPicker.h"
#include "platform/Settings.h"
#include "ui/Compositor.h"
#include "ui/QtBridge.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <QImage>

namespace ovra::testing {
namespace {

using Note = BoardStore::Note;
using Item = BoardStore::ChecklistItem;

// Builds a note without a store, so a test sets the edit time itself. A larger updated value means
// a more recent edit and an earlier place in the "recent" order.
Note note(std::string id, double updated, bool pinned = false)
{
    Note n;
    n.id = std::move(id);
    n.title = "Note " + n.id;
    n.updatedAt = updated;
    n.pinned = pinned;
    return n;
}

std::vector<std::string> ids(const BoardSort::NoteRefs& notes)
{
    std::vector<std::string> out;
    for (const Note* n : notes)
        out.push_back(n->id);
    return out;
}

// Flattens a menu to strings so one comparison covers the rows, their kinds and their order.
// Headers get "# ", dividers become "--" and disabled items get "(off) ", so a row that changes
// kind or turns disabled fails the comparison even when its title stays the same.
std::vector<std::string> titles(const std::vector<OvraMenuItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items) {
        switch (i.row.kind) {
        case PopupRow::Kind::Header: out.push_back("# " + i.row.title); break;
        case PopupRow::Kind::Divider: out.push_back("--"); break;
        case PopupRow::Kind::Item: out.push_back((i.row.enabled ? "" : "(off) ") + i.row.title); break;
        }
    }
    return out;
}

TEST(NotesAreaOrder, TheCapTakesPinnedNotesFirstAndCountsTheRest)
{
    struct Case {
        int pinned, others;
        bool showAll;
        std::size_t shownPinned, shownOthers;
    };
    // The cap is 60 and pinned notes use it up first. With 5 pinned and 56 others, 60 - 5 leaves
    // 55 places for the others; with 70 pinned, nothing is left for the 3 others.
    const Case cases[] = {
        {5, 56, false, 5, 55},  // 61 notes: the pinned ones sort last but come first
        {70, 3, false, 60, 0},  // only pinned notes fit
        {0, 60, false, 0, 60},  // exactly the cap
        {5, 56, true, 5, 56},   // after "Show more"
    };
    for (const Case& c : cases) {
        // Others get edit times from 1000 downwards and pinned notes from 10 downwards, so any
        // pinned note is older than any other note. A cap applied to the plain "recent" order
        // would therefore drop pinned notes first and fail the first case.
        std::vector<Note> all;
        for (int i = 0; i < c.others; ++i)
            all.push_back(note("o" + std::to_string(i), 1000 - i));
        for (int i = 0; i < c.pinned; ++i)
            all.push_back(note("p" + std::to_string(i), 10 - i, true));
        auto shown = NotesArea::shown(NotesArea::ordered(all, "recent", std::nullopt), c.showAll);
        EXPECT_EQ(shown.pinned.size(), c.shownPinned) << c.pinned << "+" << c.others;
        EXPECT_EQ(shown.others.size(), c.shownOthers) << c.pinned << "+" << c.others;
        // The total is taken before the cap: 61 in the first case although 60 notes are shown.
        EXPECT_EQ(shown.total, std::size_t(c.pinned + c.others));
        if (!shown.others.empty())
            EXPECT_EQ(shown.others.front()->id, "o0"); // sort order within a section
    }
}

TEST(NotesAreaOrder, AHoldKeepsThePlacesAndPutsNewNotesFirstExceptInMyOrder)
{
    std::vector<Note> notes{note("a", 3), note("b", 2), note("c", 1)};
    // The manual places put b first, then c, then a. That differs from both the edit order and the
    // held order, so each expected list below can come from one rule alone.
    notes[0].order = 2;
    notes[1].order = 0;
    notes[2].order = 1;
    notes[1].order = 0;
    // The hold names "a" twice, and its first place counts: the result runs c, a, b. Taking the
    // last place instead would give c, b, a.
    std::vector<std::string> held{"c", "a", "b", "a"};
    // "b" was just edited; "n" came after the hold began.
    notes[1].updatedAt = 9;
    notes.push_back(note("n", 5));
    notes.back().order = 5;
    // Without a hold the edit times decide: b at 9, n at 5, a at 3, c at 1.
    EXPECT_EQ(ids(NotesArea::ordered(notes, "recent", std::nullopt)), (std::vector<std::string>{"b", "n", "a", "c"}));
    // With the hold, b stays last in spite of its new edit time, and n, which the hold does not
    // name, goes in front of the held notes.
    EXPECT_EQ(ids(NotesArea::ordered(notes, "recent", held)), (std::vector<std::string>{"n", "c", "a", "b"}));
    // An unknown order reads as "recent".
    EXPECT_EQ(ids(NotesArea::ordered(notes, "newest", held)), (std::vector<std::string>{"n", "c", "a", "b"}));
    // Manual order ignores the hold: places 0, 1, 2 and 5 give b, c, a, n, so the new note comes
    // last here.
    EXPECT_EQ(ids(NotesArea::ordered(notes, "manual", held)), (std::vector<std::string>{"b", "c", "a", "n"}));
}

TEST(NotesAreaOrder, GlideStopsAboveFortyAndWithReducedMotion)
{
    // The limit is inclusive: 40 cards still glide and 41 do not. Reduced motion turns the glide
    // off even for 3 cards.
    EXPECT_TRUE(NotesArea::glide(40, false));
    EXPECT_FALSE(NotesArea::glide(41, false));
    EXPECT_FALSE(NotesArea::glide(3, true));
}

TEST(NotesAreaOrder, EmptyStates)
{
    struct Case {
        BoardFilter filter;
        std::string symbol, message;
    };
    // A query of nothing but white space counts as no search, so the area gives the message of an
    // unfiltered board.
    BoardFilter spaces{.query = "  \n"};
    BoardFilter searching{.query = "milk"};
    // Colour and archive are set together to fix which wins: an empty result under a colour filter
    // reads as a failed match, not as an empty archive.
    BoardFilter colour{.color = "sage", .archived = true};
    BoardFilter archived{.archived = true};
    BoardFilter kind{.kind = BoardFilter::Kind::List};
    const Case cases[] = {
        {spaces, "lightbulb", "Notes you add appear here"},
        {searching, "magnifyingglass", "No notes match"},
        {colour, "magnifyingglass", "No notes match"},
        {archived, "archivebox", "Notes you archive appear here"},
        {kind, "magnifyingglass", "No notes match"},
    };
    for (const Case& c : cases) {
        auto e = NotesArea::emptyState(c.filter);
        EXPECT_EQ(e.symbol, c.symbol) << c.message;
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(NotesAreaOrder, TheBlankNoteCarriesTheFilteredLabel)
{
    // A blank checklist has an item list that is present but empty, while a blank text note has no
    // list at all. That difference tells the two kinds apart, so the checks look at presence
    // before emptiness.
    Note list = NotesArea::blank(true, std::string("w"));
    EXPECT_EQ(list.id, "new");
    ASSERT_TRUE(list.items);
    EXPECT_TRUE(list.items->empty());
    EXPECT_EQ(list.labels, (std::vector<std::string>{"w"}));
    Note text = NotesArea::blank(false, std::nullopt);
    EXPECT_FALSE(text.items);
    EXPECT_TRUE(text.labels.empty());
    EXPECT_TRUE(text.isEmpty());
}

TEST(NoteCardBody, PreviewRunsTakeSizesWeightsAndDecorations)
{
    OverlayTheme t = theme("daylight");
    auto blocks = NoteMarkdown::parse("# Head\n**bold** [site](https://x.org) ~~gone~~\n");
    AttributedText text = NoteRichText::attributed(blocks, t);
    const auto& runs = text.runs();
    // Stops the test before the indexed reads below if the parser gave too few runs; reading past
    // the end of the vector would be undefined.
    ASSERT_GE(runs.size(), 6u);
    EXPECT_EQ(runs[0].text, "Head");
    EXPECT_EQ(runs[0].attributes.font->size, 15);
    EXPECT_EQ(runs[0].attributes.font->weight, FontWeight::Semibold);
    EXPECT_EQ(runs[1].text, "\n");
    EXPECT_EQ(runs[2].text, "bold");
    EXPECT_EQ(runs[2].attributes.font->weight, FontWeight::Semibold);
    EXPECT_EQ(runs[2].attributes.font->size, 12.5);
    // The later runs are looked up by text because plain spaces stand between them. The two flags
    // make a missing run fail the test; without them the loop would pass by finding nothing.
    bool sawLink = false, sawStrike = false;
    for (const auto& r : runs) {
        if (r.text == "site") {
            sawLink = true;
            EXPECT_EQ(r.attributes.underline, true);
            EXPECT_EQ(r.attributes.fill, Paint(t.accent));
        }
        if (r.text == "gone") {
            sawStrike = true;
            EXPECT_EQ(r.attributes.strikethrough, true);
            EXPECT_FALSE(r.attributes.underline);
        }
    }
    EXPECT_TRUE(sawLink && sawStrike);
    // An empty line keeps its height with one space.
    AttributedText gap = NoteRichText::attributed(NoteMarkdown::parse("a\n\nb"), t);
    // The source "a\n\nb" has an empty middle line, which comes out as "a\n \nb".
    EXPECT_EQ(gap.string(), "a\n \nb");
}

// Previews of one body are made once and handed out again: only to the same look and room. Each
// case differs from the first in one thing the preview draws (the accent of its link, the face, the
// room beside it), so a preview kept for another case would draw as that case.
TEST(NoteCardBody, PreviewsOfOneBodyFollowTheLookAndRoom)
{
    // One body holds a link, bold words, a bullet and a numbered line, so a change of accent, face
    // or room shows up in the pixels. The string stays the same in all the cases, which leaves the
    // look and the room as the only things that can tell previews apart.
    const std::string body = "- a [link](https://x.org) and **bold** words\n1. first\nplain words";
    OverlayTheme plain = theme("daylight");
    OverlayTheme accent = plain;
    accent.accent = Color::rgb(0.9, 0.1, 0.1);
    OverlayTheme serif = plain;
    serif.font = FontDesign::Serif;
    struct Case {
        const char* name;
        const OverlayTheme* look;
        double trailing;
    };
    const std::vector<Case> cases{{"plain", &plain, 0}, {"accent", &accent, 0}, {"serif", &serif, 0}, {"room", &plain, 40}};
    // Renders one case at a fixed 160 by 90 with the text colour of the plain theme, so pictures
    // can differ by the preview itself and not by their size or outer colour.
    auto picture = [&](const Case& c) {
        ViewHost host([&] { return NoteRichText(*c.look, body).body(c.trailing).foreground(plain.text).frame(160, 90); },
                      Size{160, 90});
        return host.renderImage(1);
    };
    // All the cases are drawn once before any is drawn again. The second drawing in the loop below
    // therefore happens after the other looks have had their turn, when a preview kept under too
    // broad a key would come back for the wrong case.
    std::vector<Image> first;
    for (const auto& c : cases)
        first.push_back(picture(c));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(picture(cases[i]) == first[i]) << cases[i].name;
        // Comparing with the earlier cases covers every pair once: four cases make six pairs.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(first[i] == first[j]) << cases[i].name << " drew as " << cases[j].name;
    }
}

// Fixture for cards made directly, without a host. Tests call context() anew for each card, so
// tags added to the store in between are read by the next card.
class NoteCardMenus : public BoardViewTest {
protected:
    BoardContext context(bool live = true)
    {
        OverlayTheme t = theme("daylight");
        return {.theme = t, .lookKey = BoardWidgetView::lookKey(t), .live = live, .tags = store->tags(),
                .manageLabels = [this] { ++managed; }, .store = store.get()};
    }
    int managed = 0;
};

TEST_F(NoteCardMenus, RowsFollowTheNoteAndActOnTheStore)
{
    // addNote returns something that is dereferenced at once, so these are copies of the notes as
    // they were when added. Later store changes do not reach them; the current state has to be
    // read from the store again.
    Note text = *store->addNote({.title = "Call the bank", .body = "about the loan"});
    Note list = *store->addNote({.title = "Shop",
                                 .items = std::vector<Item>{Item("eggs"), Item("milk"), Item("bread"), Item("done", true)}});
    // Neither item can become a task: one is white space and the other is already done. The row
    // stays in the menu but is disabled, and its title falls back to the singular.
    Note blank = *store->addNote({.items = std::vector<Item>{Item("  "), Item("x", true)}});
    auto rows = [&](const Note& n, bool full) { return titles(NoteCard(context(), n, false, {}).menuItems(full)); };
    // The full menu puts Pin, Archive and a divider in front of the rows of the short one. The
    // action calls below index into this order, so a new row at the top would shift them.
    EXPECT_EQ(rows(text, true), (std::vector<std::string>{"Pin", "Archive", "--", "# Labels", "New label…", "--",
                                                          "Turn into a task", "Delete"}));
    // Of the four items one is done, so the row offers 3 tasks.
    EXPECT_EQ(rows(list, false), (std::vector<std::string>{"# Labels", "New label…", "--", "Turn into 3 tasks", "Delete"}));
    EXPECT_EQ(rows(blank, false), (std::vector<std::string>{"# Labels", "New label…", "--", "(off) Turn into a task", "Delete"}));

    // Pin from the menu, then archive: the archived note's menu starts with "Unarchive".
    NoteCard(context(), text, false, {}).menuItems(true)[0].row.action();
    // Checks all three notes because the place of the pinned one in the store is not assumed here.
    EXPECT_TRUE(store->notes()[0].pinned || store->notes()[1].pinned || store->notes()[2].pinned);
    NoteCard(context(), text, false, {}).menuItems(true)[1].row.action();
    // Found by id, since the local copy still shows the note as it was before. If the id were
    // gone, the default note would fail the assertion that follows.
    Note archived;
    for (const auto& n : store->notes())
        if (n.id == text.id)
            archived = n;
    ASSERT_TRUE(archived.archived);
    // Archiving also takes the pin off, though the note was pinned a moment before.
    EXPECT_FALSE(archived.pinned);
    EXPECT_EQ(rows(archived, true).front(), "Unarchive");

    // A label toggled from the menu lands on the note.
    auto tag = store->addTag("errands");
    auto items = NoteCard(context(), list, false, {}).menuItems(false);
    ASSERT_EQ(titles(items)[1], "errands");
    // Row 0 is the "# Labels" header, so the first label is row 1. The note stores the tag's id
    // and not its name, as the check below shows.
    items[1].row.action();
    for (const auto& n : store->notes())
        if (n.id == list.id)
            EXPECT_EQ(n.labels, (std::vector<std::string>{tag->id}));
}

TEST_F(NoteCardMenus, CardsAreEqualByWhatTheyDraw)
{
    Note n = *store->addNote({.title = "A"});
    // This card is given a callback and the one it is compared with has none, yet they are equal:
    // callbacks take no part in the comparison. The flag, the live state and the note's colour do.
    NoteCard a(context(), n, false, [] {});
    EXPECT_TRUE(a == NoteCard(context(), n, false, {}));
    EXPECT_FALSE(a == NoteCard(context(), n, true, {}));
    EXPECT_FALSE(a == NoteCard(context(false), n, false, {}));
    Note changed = n;
    changed.color = "sky";
    EXPECT_FALSE(a == NoteCard(context(), changed, false, {}));
}

// Fixture for a hosted area. It fixes the shared sort setting to "recent" before a test and
// removes it afterwards, so the order does not depend on a sort chosen elsewhere and does not leak
// into later tests.
class NotesInput : public BoardViewTest {
protected:
    NotesInput() { Settings::standard().set(noteSortKey, std::string("recent")); }
    ~NotesInput() override { Settings::standard().remove(noteSortKey); }

    // The filter and flags are captured by value because the host keeps the builder and runs it
    // after this call has returned. The host is settled before it is handed out, so a test that
    // needs the very first frame has to build its own.
    std::unique_ptr<ViewHost> area(BoardFilter filter = {}, bool live = true, Size size = {440, 900},
                                   NotesArea::Cards cards = NotesArea::Cards::NearView)
    {
        auto host = std::make_unique<ViewHost>(
            [this, filter, live, cards] {
                return Component("TestNotes", [this, filter, live, cards](Scope& s) {
                OverlayTheme t = theme("daylight");
                BoardContext ctx{.theme = t, .lookKey = BoardWidgetView::lookKey(t), .live = live, .tags = store->tags(),
                                 .manageLabels = {}, .store = store.get()};
                // The area expects notes that already match; it gets the filter as well for its
                // title, composer and empty state. Reading the store inside the component picks up
                // edits each time it is rebuilt.
                std::vector<Note> shown;
                for (const auto& n : store->notes())
                    if (filter.matches(n))
                        shown.push_back(n);
                // Ties the component to the store, so a test can change notes after the host was
                // built and see the result once it settles.
                s.observe(observing(*store));
                return NotesArea(ctx, shown, "Notes", filter, cards).body();
                });
            },
            size);
        settle(*host);
        return host;
    }
    // The first notes added are the pinned ones and also the oldest. The full stop after the
    // number keeps "Note 6." from being found within "Note 61.", and the 10 ms step gives every
    // note its own edit time.
    void addNotes(int count, int pinned = 0)
    {
        for (int i = 0; i < count; ++i) {
            store->addNote({.title = "Note " + std::to_string(i + 1) + ".", .pinned = i < pinned});
            loop.advance(std::chrono::milliseconds(10));
        }
    }
};

// Built only near the view, the grid draws what the grid of every card draws, and each card built
// stands where it stands there, while scrolling down and back.
TEST_F(NotesInput, AGridBuiltNearTheViewMatchesTheWholeGrid)
{
    auto work = store->addTag("work");
    // The remainders mix the features so neighbouring cards differ in height. Note 13, for
    // instance, has a title, a heading, a list and a word of 54 letters, while note 14 has no
    // title, a plain body and a label.
    for (int i = 0; i < 48; ++i) {
        BoardStore::NewNote n{.title = i % 5 == 4 ? std::string() : "Note " + std::to_string(i), .pinned = i % 11 == 0};
        if (i % 3 == 0)
            n.items = std::vector<Item>{Item("eggs"), Item("milk", true), Item("a longer item that wraps onto a second line")};
        else
            n.body = std::string(i % 4 == 1 ? "# Plan\n- **book** the flights\n" : "") + "A line of plain words " +
                     std::string(std::size_t(i % 7) * 9, 'w') + " to wrap";
        if (i % 4 == 2)
            n.labels = {work->id};
        store->addNote(n);
        loop.advance(std::chrono::milliseconds(10));
    }
    Size size{1000, 640};
    auto lazy = area({}, true, size);
    auto whole = area({}, true, size, NotesArea::Cards::All);
    std::string last = store->notes()[1].id; // the oldest not pinned, at the end of the grid
    // Checks the premise of the test: if the lazy grid had built its last card already, comparing
    // it with the whole grid would prove nothing.
    EXPECT_EQ(lazy->findById(last), nullptr) << "every card was built";
    ASSERT_NE(whole->findById(last), nullptr);
    // Compares both the picture and the frame of each built card, as a misplaced card outside the
    // view would not show in the pixels. The lower limit on built cards keeps the loop from
    // passing over an empty grid.
    auto compare = [&](const std::string& when) {
        EXPECT_TRUE(lazy->renderImage(1) == whole->renderImage(1)) << when;
        int built = 0;
        for (const auto& n : store->notes())
            if (lazy->findById(n.id)) {
                ++built;
                EXPECT_EQ(lazy->frameOf(n.id), whole->frameOf(n.id)) << when << ": " << n.title;
            }
        EXPECT_GT(built, 4) << when;
    };
    compare("at the top");
    std::string first = store->notes().back().id; // the newest, built at the top
    for (int step = 0; step < 12; ++step) {
        if (step == 3) {
            // While far from the view: a card built before and one never built yet change.
            store->updateNote(first, [](Note& n) { n.title = "Changed once scrolled away"; });
            store->updateNote(last, [](Note& n) { n.title = "Changed before it was built"; });
            settle(*lazy);
            settle(*whole);
            compare("after the changes");
        }
        // Eight steps down ask for 1200 points and four steps up take back 600, so cards are met
        // from both directions. The large scroll after the loop goes far beyond that and relies on
        // the grid stopping at its top.
        double dy = step < 8 ? -150 : 150;
        for (ViewHost* host : {lazy.get(), whole.get()}) {
            WindowEvent wheel = pointer(WindowEvent::Type::Scroll, {500, 400}, 0);
            wheel.scrollDelta = {0, dy};
            host->handle(wheel);
            settle(*host);
        }
        compare("after step " + std::to_string(step + 1));
    }
    for (ViewHost* host : {lazy.get(), whole.get()}) {
        WindowEvent wheel = pointer(WindowEvent::Type::Scroll, {500, 400}, 0);
        wheel.scrollDelta = {0, 5000};
        host->handle(wheel);
        settle(*host);
    }
    compare("back at the top");
}

// The first layout builds the cards that show; those just below the view follow on the next turn
// of the loop, and cards far below wait until the grid scrolls near them.
TEST_F(NotesInput, TheFirstLayoutBuildsWhatShowsAndTheMarginNext)
{
    // Sixty notes are exactly the cap, so none is left out and the whole grid has a frame for each
    // of them.
    for (int i = 0; i < 60; ++i) {
        store->addNote({.title = "Note " + std::to_string(i), .body = "A line of plain words"});
        loop.advance(std::chrono::milliseconds(10));
    }
    Size size{1000, 640};
    auto whole = area({}, true, size, NotesArea::Cards::All);
    std::optional<std::string> margin, far;
    for (const auto& n : store->notes()) {
        auto frame = whole->frameOf(n.id);
        ASSERT_TRUE(frame);
        // With a view 640 high, a margin card starts between 640 and 740 and a far one below 940.
        // Later matches replace earlier ones; any card in the range will do.
        if (frame->y > size.height && frame->y < size.height + 100)
            margin = n.id;
        if (frame->y > size.height + 300)
            far = n.id;
    }
    ASSERT_TRUE(margin && far);
    OverlayTheme t = theme("daylight");
    ViewHost host(
        [&] {
            BoardContext ctx{.theme = t, .lookKey = BoardWidgetView::lookKey(t), .live = true, .tags = store->tags(),
                             .manageLabels = {}, .store = store.get()};
            return NotesArea(ctx, store->notes(), "Notes", {}).body();
        },
        size);
    // One update gives the first frame without turning the loop. The helper area() would settle
    // here and hide the difference between this frame and the next.
    host.update();
    EXPECT_NE(host.findById(store->notes().back().id), nullptr) << "the first card shows";
    EXPECT_EQ(host.findById(*margin), nullptr) << "a card below the view was built with the first frame";
    settle(host);
    EXPECT_NE(host.findById(*margin), nullptr) << "the margin below the view was not built after the first frame";
    EXPECT_EQ(host.findById(*far), nullptr);
    EXPECT_TRUE(host.renderImage(1) == whole->renderImage(1));
}

// A card not built yet stands in a little under the height it takes once built, at the widths of
// one column and of four, so the cards first built around the view cover it in one round.
TEST_F(NotesInput, EstimatedHeightsStayJustUnderTheCardsTheyStandFor)
{
    auto work = store->addTag("work");
    const BoardStore::NewNote notes[] = {
        {.title = "Plain", .body = "A line of plain words"},
        {.title = "Plan", .body = "# Plan\n- **book** the flights\n- find a flat near *the river*\nA line of plain words to wrap"},
        {.body = "No title, and a body long enough to wrap over a few lines of a narrow column of the grid"},
        {.title = "Shop", .items = std::vector<Item>{Item("eggs"), Item("milk", true)}},
        {.title = "Long list", .items = std::vector<Item>{Item("a"), Item("b"), Item("c"), Item("d"), Item("e"),
                                                          Item("f"), Item("g"), Item("h"), Item("i"), Item("j")}},
        {.title = "Labelled", .body = "Words", .labels = {work->id}},
        {.title = "Only a title"},
    };
    for (const auto& n : notes) {
        store->addNote(n);
        loop.advance(std::chrono::milliseconds(10));
    }
    // The whole grid is built so that each note has a real height to measure its estimate against.
    for (double width : {440.0, 1000.0}) {
        auto host = area({}, true, {width, 1200}, NotesArea::Cards::All);
        for (const auto& n : store->notes()) {
            auto frame = host->frameOf(n.id);
            ASSERT_TRUE(frame) << n.title;
            double estimate = NotesArea::estimatedHeight(n, !n.labels.empty());
            // A card 100 points high may be estimated at 70 to 100.5. An estimate too high would
            // leave part of the view uncovered after the first round, and one far too low would
            // have more cards built than needed.
            EXPECT_LE(estimate, frame->height + 0.5) << n.title << " at " << width;
            EXPECT_GE(estimate, frame->height * 0.7) << n.title << " at " << width;
        }
    }
}

// Frames of a scrolling grid, drawn over the last frame as a window draws them, match a whole
// render at every offset: whole points, half and fractional ones, with cards coming into view and a
// card changing while the grid scrolls. Scrolled by whole points it redraws little of the view.
TEST_F(NotesInput, ScrolledFramesOfTheGridMatchWholeRenders)
{
    for (int i = 0; i < 40; ++i) {
        BoardStore::NewNote n{.title = "Note " + std::to_string(i), .color = i % 3 ? "default" : "sage"};
        if (i % 2)
            n.body = "# Plan\n- **book** the flights\nA line of plain words " + std::string(std::size_t(i % 5) * 8, 'w');
        else
            n.items = std::vector<Item>{Item("eggs"), Item("milk", true)};
        store->addNote(n);
        loop.advance(std::chrono::milliseconds(10));
    }
    Size size{1000, 640};
    auto host = area({}, true, size);
    Compositor compositor;
    compositor.setRoot(host->layer());
    // The same surface is used for all the steps, so a region wrongly left out of the damage keeps
    // its old pixels and shows up in the comparison.
    QImage target = makeSurface(int(size.width), int(size.height));
    compositor.renderDamaged(target, 1, 0);
    std::string changing = store->notes()[30].id;
    struct Step {
        const char* name;
        double dy;
        bool changeCard;
        bool little; // redraws well under the view
    };
    // The deltas add up to 30, 60, 72.5, 102.5, 132.5, 132.75, 532.75 and 487.75 points. A small
    // redraw depends on the step being whole, not the offset: going from 72.5 to 102.5 moves the
    // old pixels by exactly 30, while reaching 72.5 from 60 does not line up with them.
    const Step steps[] = {
        {"down 30", -30, false, true},
        {"down 30 more", -30, false, true},
        {"down by half a point", -12.5, false, false},
        {"on 30 from the half point", -30, false, true},
        {"a card changes as it scrolls", -30, true, false},
        {"a quarter of a point", -0.25, false, false},
        {"down a screenful", -400, false, false},
        {"back up 45", 45, false, true},
    };
    double t = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.changeCard)
            store->updateNote(changing, [](Note& n) { n.title = "Changed while scrolling"; });
        WindowEvent wheel = pointer(WindowEvent::Type::Scroll, {500, 400}, 0);
        wheel.scrollDelta = {0, step.dy};
        host->handle(wheel);
        settle(*host);
        // The counter runs on from frame to frame, so the cost of this frame is the difference
        // taken around it.
        auto before = compositor.counters().damagedPixels;
        // The time moves on by a sixtieth of a second inside the call, and the full render below
        // uses the same t, so both pictures show the same moment.
        compositor.renderDamaged(target, 1, t += 1.0 / 60);
        ASSERT_TRUE(Compositor::renderTree(host->layer(), size, 1, t).qt() == target)
            << "the scrolled frame differs from a whole render";
        // At scale 1 the limit is a quarter of 1000 by 640, or 160000 pixels.
        if (step.little)
            EXPECT_LT(double(compositor.counters().damagedPixels - before), size.width * size.height / 4);
    }
}

TEST_F(NotesInput, HeaderCountsAllAndShowMoreRevealsTheRest)
{
    // Notes 1 to 5 are pinned, which leaves 55 places for the 56 others. Note 6, the oldest of
    // those, is the one behind "Show 1 more". The tall host brings the end of the grid and its
    // button into reach without scrolling.
    addNotes(61, 5);
    auto host = area({}, true, {440, 3000});
    EXPECT_TRUE(shows(*host, "61"));
    EXPECT_TRUE(shows(*host, "Pinned"));
    EXPECT_TRUE(shows(*host, "Others"));
    EXPECT_FALSE(shows(*host, "Note 6.")); // the oldest unpinned note is the 61st
    ASSERT_TRUE(clickLabel(*host, "Show 1 more"));
    EXPECT_TRUE(shows(*host, "Note 6."));
    EXPECT_FALSE(shows(*host, "Show 1 more"));
}

TEST_F(NotesInput, SectionsOnlyWithPinnedNotes)
{
    addNotes(3);
    auto host = area();
    EXPECT_FALSE(shows(*host, "Pinned"));
    EXPECT_FALSE(shows(*host, "Others"));
    // Once every note is pinned the "Others" heading goes and "Pinned" stays; with no pinned note
    // neither heading is drawn.
    for (const auto& n : store->notes())
        store->updateNote(n.id, [](Note& x) { x.pinned = true; });
    settle(*host);
    EXPECT_TRUE(shows(*host, "Pinned"));
    EXPECT_FALSE(shows(*host, "Others"));
}

TEST_F(NotesInput, ArchivedViewHasNoComposerAndItsOwnTitle)
{
    // The one note is not archived, so the filter leaves nothing and the archive's own empty
    // message appears.
    addNotes(1);
    auto host = area({.archived = true});
    EXPECT_TRUE(shows(*host, "Archived"));
    EXPECT_FALSE(shows(*host, "Take a note…"));
    EXPECT_TRUE(shows(*host, "Notes you archive appear here"));
}

TEST_F(NotesInput, AStillAreaHasNoSortMenuAndCardsIgnoreTicks)
{
    store->addNote({.title = "Shop", .items = std::vector<Item>{Item("eggs")}});
    auto still = area({}, false);
    EXPECT_FALSE(shows(*still, "Sort: Last edited"));
    EXPECT_FALSE(shows(*still, "Tick"));
    auto live = area();
    EXPECT_TRUE(shows(*live, "Sort: Last edited"));
    // The tick goes through to the store, and the label turns to "Untick" on the same card.
    ASSERT_TRUE(clickLabel(*live, "Tick"));
    EXPECT_TRUE(store->notes()[0].items->front().done);
    EXPECT_TRUE(shows(*live, "Untick"));
}

TEST_F(NotesInput, ATickUnderThePointerKeepsTheCardInPlaceUntilItLeaves)
{
    store->addNote({.title = "Older", .items = std::vector<Item>{Item("eggs")}});
    loop.advance(std::chrono::seconds(1));
    store->addNote({.title = "Newer"});
    auto host = area();
    Point older = at(*host, "Older");
    Point newer = at(*host, "Newer");
    ASSERT_GT(older.y, newer.y); // two columns: side by side at one height, or "Newer" above
    // The pointer has to be over the card before the tick, since it is the pointer that holds the
    // order. The second that passes next makes the tick clearly the latest edit, which without a
    // hold would move the card at once.
    move(*host, older);
    loop.advance(std::chrono::seconds(1)); // the tick makes "Older" the latest edit
    ASSERT_TRUE(clickLabel(*host, "Tick"));
    EXPECT_EQ(at(*host, "Older").y, older.y);
    EXPECT_EQ(at(*host, "Older").x, older.x);
    move(*host, {430, 890}); // below the grid's content, outside its cards
    host->handle(pointer(WindowEvent::Type::PointerExit, {-10, -10}, 0));
    // Leaving the grid ends the hold, and the wait gives the cards time to reach their new places
    // before the position is read.
    wait(*host, 1.0);
    Point after = at(*host, "Older");
    // Moving first can mean a higher place or another column, so either change is accepted.
    EXPECT_TRUE(after.y < older.y || after.x != older.x) << "the ticked card moves first once the pointer left";
}

// A card's tool bar is there only while the pointer is over the card of a live area, and its
// tools act on the note.
TEST_F(NotesInput, ACardShowsItsToolsOnlyUnderThePointer)
{
    store->addNote({.title = "Shop"});
    const char* const tools[] = {"Pin", "Colour", "Archive", "More"};
    // The still area gets the same pointer move as the live one, so the missing tools come from
    // the live flag and not from a missing hover.
    auto still = area({}, false);
    move(*still, at(*still, "Shop"));
    for (const char* tool : tools)
        EXPECT_FALSE(shows(*still, tool)) << tool << " on a still card";

    auto host = area();
    for (const char* tool : tools)
        EXPECT_FALSE(shows(*host, tool)) << tool << " before the pointer came";
    move(*host, at(*host, "Shop"));
    for (const char* tool : tools)
        EXPECT_TRUE(shows(*host, tool)) << tool << " under the pointer";
    move(*host, {430, 890}); // below the grid's content, outside its cards
    host->handle(pointer(WindowEvent::Type::PointerExit, {-10, -10}, 0));
    wait(*host, 1.0);
    for (const char* tool : tools)
        EXPECT_FALSE(shows(*host, tool)) << tool << " after the pointer left";

    // The pointer has to come back first, because the Archive tool is not there to be clicked
    // without it.
    move(*host, at(*host, "Shop"));
    ASSERT_TRUE(clickLabel(*host, "Archive"));
    EXPECT_TRUE(store->notes()[0].archived);
}

// Past the cap, the pointer over the grid holds the cards that show: the notes left out stay out
// rather than coming first as notes that arrived meanwhile would.
TEST_F(NotesInput, ThePointerOverACappedGridKeepsItsCards)
{
    addNotes(61);
    auto host = area();
    Point newest = at(*host, "Note 61.");
    ASSERT_FALSE(shows(*host, "Note 1."));
    move(*host, newest);
    EXPECT_FALSE(shows(*host, "Note 1.")) << "a note past the cap came in under the pointer";
    // A card put in at the front would push the newest note out of its place, so its unchanged
    // position shows that the hold added nothing before it.
    EXPECT_EQ(at(*host, "Note 61.").y, newest.y);
    EXPECT_EQ(at(*host, "Note 61.").x, newest.x);
}

TEST_F(NotesInput, ABlankSearchStillSaysNotesYouAdd)
{
    // The store is empty in both halves, so the two messages differ by the query alone.
    auto host = area({.query = "   "});
    EXPECT_TRUE(shows(*host, "Notes you add appear here"));
    auto filtered = area({.query = "zebra"});
    EXPECT_TRUE(shows(*filtered, "No notes match"));
}

} // namespace
} // namespace ovra::testing
