/*
 * Checks the sheet in which a note is opened and edited: its plain functions for geometry,
 * conversions and menu rows directly, the live sheet through clicks and keys. The live tests put a
 * NotesArea over the fixture's store. A click on a label opens the sheet, wait() moves time on for
 * animations and the delayed save, and the stored notes are read back as the result. The area
 * observes the store, so a store write rebuilds it, and a changed filter takes effect only then.
 * The sort setting and the escape slot outlast a test, so the fixture clears them.
 */
#include "BoardViewsTesting.h"

#include "board-views/BoardEscape.h"
#include "board-views/BoardMotion.h"
#include "board-views/BoardWidgetView.h"
#include "board-views/NoteSheet.h"
#include "board-views/NotesArea.h"
#include "board-views/RichTextView.h"
#include "kit/OvraPicker.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "themes/services/OvraSignals.h"
#include "ui/Image.h"
#include "ui/views/Node.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

namespace ovra::testing {
namespace {

using Note = BoardStore::Note;
using Item = BoardStore::ChecklistItem;

TEST(NoteSheetLogic, Geometry)
{
    struct Case {
        Size bounds;
        double content;
        Rect expected;
    };
    // Width is the lesser of 460 and the area's, centred: (600 - 460) / 2 = 70. Height is the
    // content's, held between 120 and a cap of H - 46 that itself never drops below 160: at H =
    // 180 the cap would be 134, so 500 of content gets 160.
    const Case cases[] = {
        {{600, 800}, 300, {70, 42, 460, 300}},   // centred, at most 460 wide
        {{400, 800}, 300, {0, 42, 400, 300}},    // narrower: full width at 0
        {{600, 800}, 50, {70, 42, 460, 120}},    // at least 120 tall
        {{600, 180}, 500, {70, 42, 460, 160}},   // the cap never below 160
        {{600, 500}, 900, {70, 42, 460, 454}},   // capped at H - 46
    };
    for (const Case& c : cases) {
        Rect r = NoteSheet::target(c.bounds, c.content);
        EXPECT_EQ(r, c.expected) << c.bounds.width << "x" << c.bounds.height << " " << c.content;
    }
    // Rows of 24: 12 make 288, 3 make 72. The body's limit is in lines of 18 and falls with the
    // area's height, from 20 lines at 600 to 4 at 200.
    EXPECT_EQ(NoteSheet::listHeight(600, 12), 288);
    EXPECT_EQ(NoteSheet::listHeight(600, 3), 72);
    EXPECT_EQ(NoteSheet::bodyMaxHeight(600), 20 * 18);
    EXPECT_EQ(NoteSheet::bodyMaxHeight(200), 4 * 18);
}

TEST(NoteSheetLogic, PendingItemsConversionsAndChanges)
{
    Note list;
    list.items = std::vector<Item>{Item("1", "a", false), Item("2", "  ", false), Item("3", "b", true)};
    // Folding in the unsubmitted text trims it and drops blank items, so "a", a blank and "b" plus
    // "  c " become a, b, c. A note without items comes back unchanged.
    Note pending = NoteSheet::withPending(list, "  c ");
    ASSERT_EQ(pending.items->size(), 3u);
    EXPECT_EQ(pending.items->back().text, "c");
    EXPECT_EQ((*pending.items)[1].text, "b");
    Note text;
    text.body = "x";
    EXPECT_EQ(NoteSheet::withPending(text, "c"), text);

    // Unlike withPending(), this keeps the blank item, as a line of its own. Ticks leave no mark:
    // "b" was done.
    Note plain = NoteSheet::plainText(list, " c");
    EXPECT_EQ(plain.body, "a\n  \nb\nc");
    EXPECT_FALSE(plain.items);

    Note rich;
    // Each line becomes an item without its Markdown marks, and the empty rest after the last line
    // break makes none.
    rich.body = "# Shopping\n- **eggs**\n";
    auto made = NoteSheet::checklist(rich);
    ASSERT_TRUE(made && made->items);
    ASSERT_EQ(made->items->size(), 2u);
    EXPECT_EQ((*made->items)[0].text, "Shopping");
    EXPECT_EQ((*made->items)[1].text, "eggs");
    EXPECT_TRUE(made->body.empty());
    // More lines than a list holds, or a line longer than an item: refused.
    std::string many;
    for (int i = 0; i < 41; ++i)
        many += "line\n";
    rich.body = many;
    EXPECT_FALSE(NoteSheet::checklist(rich));
    rich.body = std::string(201, 'x');
    EXPECT_FALSE(NoteSheet::checklist(rich));

    // Only what the draft changed reaches the stored note.
    Note saved;
    // changes() compares the draft with the saved note and yields an edit for whatever is stored
    // by now. The title is the same in both, so "theirs" stays; the body differs, so "mine" wins.
    saved.title = "T";
    saved.body = "B";
    Note draft = saved;
    draft.body = "mine";
    Note stored = saved;
    stored.title = "theirs";
    stored.color = "sky";
    NoteSheet::changes(saved, draft)(stored);
    EXPECT_EQ(stored.title, "theirs");
    EXPECT_EQ(stored.color, "sky");
    EXPECT_EQ(stored.body, "mine");
}

TEST(NoteSheetLogic, MailLinksOpen)
{
    EXPECT_TRUE(Workspace::isOpenable("mailto:ana@example.org"));
    EXPECT_FALSE(Workspace::isOpenable("mailto:"));
    EXPECT_FALSE(Workspace::isOpenable("mailto:a b@example.org"));
    EXPECT_FALSE(Workspace::isOpenable("file:///etc/passwd"));
}

class SheetInput : public BoardViewTest {
protected:
    SheetInput() { Settings::standard().set(noteSortKey, std::string("recent")); }
    ~SheetInput() override
    {
        Settings::standard().remove(noteSortKey);
        // The slot may still hold the close action of a sheet. It is emptied here, before the base
        // class takes its members down, so that the next test finds none.
        BoardEscape::clear();
    }

    std::unique_ptr<ViewHost> area(std::optional<bool> reduce = false, Size size = {460, 700})
    {
        auto host = std::make_unique<ViewHost>(
            [this, reduce] {
                return Component("TestNotes", [this, reduce](Scope& s) {
                    s.observe(observing(*store));
                    OverlayTheme t = theme("daylight");
                    BoardContext ctx{.theme = t, .lookKey = BoardWidgetView::lookKey(t), .live = true,
                                     .tags = store->tags(), .manageLabels = {}, .store = store.get()};
                    std::vector<Note> shown;
                    // Read from the fixture on each build, not captured when area() is called, so
                    // a test can change the filter under an open sheet.
                    BoardFilter filter = this->filter;
                    // notes() can also hold deleted notes, marked as such, so they are left out
                    // here and in live().
                    for (const auto& n : store->notes())
                        if (!n.deleted && filter.matches(n))
                            shown.push_back(n);
                    return NotesArea(ctx, shown, "Notes", filter).body().environment(BoardMotion::reduceMotionKey, reduce);
                });
            },
            size);
        settle(*host);
        return host;
    }
    std::vector<Note> live()
    {
        std::vector<Note> out;
        for (const auto& n : store->notes())
            if (!n.deleted)
                out.push_back(n);
        return out;
    }
    int publishes = 0;
    Subscription counting;
    // Counts store notifications from here on, so call it after the notes are added. The member
    // holds the subscription for the rest of the test.
    void countPublishes() { counting = store->observe([this] { ++publishes; }); }
    BoardFilter filter;
};

TEST_F(SheetInput, AnUnchangedCloseWritesNothingAndTypingSavesAfterAPause)
{
    auto n = store->addNote({.title = "Shop", .body = "milk"});
    auto host = area();
    countPublishes();
    ASSERT_TRUE(clickLabel(*host, "Shop"));
    wait(*host, 0.5);
    EXPECT_TRUE(shows(*host, "Done"));
    ASSERT_TRUE(clickLabel(*host, "Done"));
    wait(*host, 1.0);
    EXPECT_EQ(publishes, 0) << "an unchanged note is not written";
    EXPECT_FALSE(shows(*host, "Done"));

    ASSERT_TRUE(clickLabel(*host, "Shop"));
    wait(*host, 0.5);
    ASSERT_TRUE(shows(*host, "Done")) << "the sheet opens again";
    Point pin = at(*host, "Pin");
    click(*host, {pin.x - 60, pin.y}); // the panel itself keeps the sheet open
    EXPECT_TRUE(shows(*host, "Done"));
    click(*host, {30, pin.y}); // the title field
    key(*host, 0x01000011);    // End
    type(*host, "ping");
    // 0.4 s twice makes 0.8 s since "ping" but just 0.4 since "!", so nothing is saved yet; 0.3
    // more makes 0.7, past the pause of 0.6. A single publish then covers both bursts of typing.
    wait(*host, 0.4);
    type(*host, "!");
    wait(*host, 0.4);
    EXPECT_EQ(live()[0].title, "Shop") << "typing again within 0.6 s postpones the save";
    wait(*host, 0.3);
    EXPECT_EQ(live()[0].title, "Shopping!");
    EXPECT_EQ(publishes, 1);
}

TEST_F(SheetInput, ACardChangedElsewhereOpensItsNoteAsItIsNow)
{
    auto n = store->addNote({.title = "Shop", .body = "milk"});
    auto host = area();
    ASSERT_TRUE(clickLabel(*host, "Shop"));
    wait(*host, 0.5);
    ASSERT_TRUE(clickLabel(*host, "Done"));
    wait(*host, 1.0);
    // Another writer renames it; the card built before must not open the note it was built from.
    store->updateNote(n->id, [](Note& note) { note.title = "Shopping"; });
    wait(*host, 0.2);
    ASSERT_TRUE(clickLabel(*host, "Shopping"));
    wait(*host, 0.5);
    Point pin = at(*host, "Pin");
    click(*host, {30, pin.y}); // the title field
    key(*host, 0x01000011);    // End
    type(*host, "!");
    wait(*host, 1.0);
    // An editor opened on the old note would give "Shop!" here.
    EXPECT_EQ(live()[0].title, "Shopping!");
}

// The sheet starts on its card as the card lies in the area, after the grid scrolled too.
TEST_F(SheetInput, TheSheetStartsOnItsCardInAScrolledGrid)
{
    for (int i = 0; i < 30; ++i) {
        store->addNote({.title = "Note " + std::to_string(i), .body = "milk and eggs"});
        loop.advance(std::chrono::milliseconds(10));
    }
    auto host = area();
    WindowEvent wheel = pointer(WindowEvent::Type::Scroll, {230, 400}, 0);
    wheel.scrollDelta = {0, -300};
    host->handle(wheel);
    settle(*host);
    // findElement() gives a pointer into this tree, so the tree stays in a variable; the frame is
    // copied for use after the card has gone.
    auto tree = host->accessibilityTree();
    const AccessibilityElement* card = findElement(tree, "Note 19");
    ASSERT_TRUE(card);
    Rect before = card->frame;
    ASSERT_GT(before.y, 0) << "the card shows";
    Point middle{card->frame.midX(), card->frame.midY()};
    // The events go straight to the host with a single update() after them, as passing time would
    // let the panel grow away from the card's frame.
    host->handle(pointer(WindowEvent::Type::PointerMove, middle, 0));
    host->handle(pointer(WindowEvent::Type::PointerDown, middle));
    host->handle(pointer(WindowEvent::Type::PointerUp, middle));
    host->update(); // the sheet's first frame, before it grows
    auto opened = host->accessibilityTree();
    // The card itself is hidden now; the sheet shows its face, the title 12 points in.
    const AccessibilityElement* face = findElement(opened, "Note 19");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->frame.x, before.x + 12);
    EXPECT_EQ(face->frame.y, before.y + 12);
}

TEST_F(SheetInput, EscapeClosesThroughTheSlotAndANewNoteIsAddedOnceTrimmed)
{
    auto host = area();
    ASSERT_TRUE(clickLabel(*host, "Take a note…"));
    wait(*host, 0.5);
    ASSERT_TRUE(BoardEscape::close());
    type(*host, "  Idea  "); // the body has the focus
    EXPECT_TRUE(live().empty()) << "a new note is not saved while it is written";
    // close() hands over the stored action and the second pair of parentheses runs it. Once the
    // sheet has gone the slot is empty, which the check after the wait confirms.
    BoardEscape::close()();
    wait(*host, 1.0);
    EXPECT_FALSE(BoardEscape::close());
    ASSERT_EQ(live().size(), 1u);
    EXPECT_EQ(live()[0].body, "Idea");
}

// Colour and pin do not count as content: with no text the note is dropped at Done.
TEST_F(SheetInput, ABlankNewNoteAddsNothingEvenWithAColourOrPin)
{
    auto host = area();
    ASSERT_TRUE(clickLabel(*host, "Take a note…"));
    wait(*host, 0.5);
    ASSERT_TRUE(clickLabel(*host, "Sage"));
    ASSERT_TRUE(clickLabel(*host, "Pin"));
    ASSERT_TRUE(clickLabel(*host, "Done"));
    wait(*host, 1.0);
    EXPECT_FALSE(shows(*host, "Done"));
    EXPECT_TRUE(live().empty());
}

TEST_F(SheetInput, ANewChecklistKeepsTheUnsubmittedItem)
{
    auto host = area();
    ASSERT_TRUE(clickLabel(*host, "New list"));
    wait(*host, 0.5);
    type(*host, "milk");
    // Return submits an item and leaves the field ready for the next. The blank one is dropped,
    // and "bread", never submitted, is taken in by Done, which gives three items.
    key(*host, keys::Return);
    type(*host, "eggs");
    key(*host, keys::Return);
    type(*host, "   ");
    key(*host, keys::Return);
    type(*host, "bread");
    ASSERT_TRUE(clickLabel(*host, "Done"));
    wait(*host, 1.0);
    auto notes = live();
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_TRUE(notes[0].items);
    std::vector<std::string> texts;
    for (const auto& i : *notes[0].items)
        texts.push_back(i.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"milk", "eggs", "bread"}));
    EXPECT_TRUE(notes[0].body.empty());
}

TEST_F(SheetInput, AFilterChangeRemovesTheSheetAndKeepsThePendingItem)
{
    auto n = store->addNote({.title = "List", .items = std::vector<Item>{Item("a")}});
    auto host = area();
    ASSERT_TRUE(clickLabel(*host, "List"));
    wait(*host, 0.5);
    // The new-item field has the focus when a list opens. The text is not submitted, and neither
    // Done nor Escape is pressed: the sheet goes because "zzz" does not match the note.
    type(*host, "late");
    filter.query = "zzz";
    store->addTag("rebuild"); // any change of the store rebuilds the area with the new filter
    settle(*host);
    wait(*host, 0.1);
    EXPECT_FALSE(shows(*host, "Done"));
    ASSERT_TRUE(live()[0].items);
    EXPECT_EQ(live()[0].items->size(), 2u) << "the new-item text is folded in when the sheet goes";
}

TEST_F(SheetInput, ASecondWriterKeepsTheFieldsTheSheetDidNotTouch)
{
    auto n = store->addNote({.title = "Plan", .body = "one"});
    auto host = area();
    ASSERT_TRUE(clickLabel(*host, "Plan"));
    wait(*host, 0.5);
    type(*host, " two");
    // Meanwhile someone else recolours and renames the note.
    store->updateNote(n->id, [](Note& x) {
        x.color = "sky";
        x.title = "Plan B";
    });
    // 0.7 s passes the save pause, so the draft reaches a note that has changed since it was
    // opened. Only the body was touched, so the other writer's colour and title stay.
    wait(*host, 0.7);
    Note now = live()[0];
    EXPECT_EQ(now.body, "one two");
    EXPECT_EQ(now.color, "sky");
    EXPECT_EQ(now.title, "Plan B");
}

TEST_F(SheetInput, AtTheNoteLimitANewNoteStaysOpenOnceThenGoes)
{
    // Fills the store to its limit, so that the add at Done fails. That first attempt keeps the
    // sheet open with a message, so the text is not lost unseen; the Escape after it gives the
    // text up, and the count stays the same.
    for (std::size_t i = 0; i < BoardStore::maxNoteCount; ++i)
        store->addNote({.title = "n" + std::to_string(i)});
    auto host = area();
    ASSERT_TRUE(clickLabel(*host, "Take a note…"));
    wait(*host, 0.5);
    type(*host, "one more");
    key(*host, keys::Return, {}, keys::Control); // Done
    wait(*host, 0.5);
    EXPECT_TRUE(shows(*host, "That's the most notes Ovra keeps."));
    EXPECT_TRUE(shows(*host, "Done"));
    key(*host, keys::Escape);
    wait(*host, 1.0);
    EXPECT_FALSE(shows(*host, "Done"));
    EXPECT_EQ(live().size(), BoardStore::maxNoteCount);
}

// The editor controller an open sheet's format bar observes.
std::weak_ptr<RichTextController> observedController(const Node& node)
{
    // Looks at the node's own observations, then goes down into the children, and stops at the
    // first match; an empty pointer means none was found. The result is weak because a shared one
    // would itself keep the controller alive and spoil the check for leftovers.
    for (const auto& [object, subscription] : node.observations)
        if (auto controller = std::dynamic_pointer_cast<RichTextController>(object))
            return controller;
    for (const auto& child : node.children)
        if (auto controller = observedController(*child); !controller.expired())
            return controller;
    return {};
}

// The controller's callbacks reach the open sheet; once it has gone, nothing of it stays behind.
TEST_F(SheetInput, TheEditorReachesTheOpenSheetAndNothingOutlivesIt)
{
    struct Case {
        const char* how;
        std::function<void(ViewHost&)> end;
    };
    const Case cases[] = {
        {"closed with Done", [this](ViewHost& host) { EXPECT_TRUE(clickLabel(host, "Done")); }},
        {"removed by a filter change",
         [this](ViewHost&) {
             filter.query = "zzz";
             store->addTag("rebuild"); // any change of the store rebuilds the area with the new filter
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        for (const auto& n : live())
            store->deleteNote(n.id);
        // A round may leave "zzz" behind, which would hide the next round's note, so the filter is
        // reset before area() builds.
        filter = {};
        // Filled to the last character allowed, so that one more typed "y" brings up the message.
        store->addNote({.title = "Full", .body = std::string(BoardStore::maxNoteBody, 'x')});
        auto host = area();
        ASSERT_TRUE(clickLabel(*host, "Full"));
        wait(*host, 0.5);
        std::weak_ptr<RichTextController> controller = observedController(*host->root());
        ASSERT_FALSE(controller.expired()) << "the sheet's format bar";
        type(*host, "y");
        EXPECT_TRUE(shows(*host, "This note is full."));
        key(*host, 'K', "k", keys::Control);
        EXPECT_TRUE(shows(*host, "Paste or type an address"));
        c.end(*host);
        wait(*host, 1.0);
        EXPECT_FALSE(shows(*host, "Done"));
        // The host is still alive here, so the controller has gone with the sheet and not with the
        // whole view tree.
        EXPECT_TRUE(controller.expired()) << "the sheet's state outlives it";
    }
}

TEST(NoteSheetLogic, MoreMenuRowsFollowThePendingDraft)
{
    auto titles = [](const std::vector<OvraMenuItem>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.row.kind == PopupRow::Kind::Divider ? "--" : (r.row.enabled ? "" : "(off) ") + r.row.title);
        return out;
    };
    Note list;
    list.items = std::vector<Item>{Item("post"), Item("bank")};
    // The count is of unticked items: two open ones give "2 tasks", a ticked one alone turns the
    // row off, and adding "new" to it leaves one open and turns the row on.
    EXPECT_EQ(titles(NoteSheet::moreItems(list, {})),
              (std::vector<std::string>{"Turn into 2 tasks", "Archive", "--", "Delete"}));
    Note ticked;
    ticked.items = std::vector<Item>{Item("done", true)};
    ticked.archived = true;
    EXPECT_EQ(titles(NoteSheet::moreItems(ticked, {})),
              (std::vector<std::string>{"(off) Turn into a task", "Unarchive", "--", "Delete"}));
    // The pending item counts.
    EXPECT_EQ(titles(NoteSheet::moreItems(NoteSheet::withPending(ticked, "new"), {}))[0], "Turn into a task");
    EXPECT_TRUE(NoteSheet::moreItems(list, {})[3].row.destructive);
}

TEST_F(SheetInput, ReducedMotionOpensAtTheTarget)
{
    store->addNote({.title = "Calm"});
    auto host = area(true);
    ASSERT_TRUE(clickLabel(*host, "Calm"));
    // No wait before this: with motion reduced the panel is there right after the click. 42 is the
    // top of the target frame, so Done must lie below it.
    EXPECT_TRUE(shows(*host, "Done"));
    Point done = at(*host, "Done");
    EXPECT_GT(done.y, 42) << "the panel stands at its target from the start";
}

// While the panel grows out of its card, what it holds stays inside its moving edge: the far
// corner of where it will stand shows the dimmed area, not the plate, until the panel gets there.
TEST_F(SheetInput, WhileItGrowsThePanelShowsNothingPastItsEdge)
{
    store->addNote({.title = "Shop", .body = "milk"});
    auto host = area();
    // A first opening, run to its end, gives what the frames are compared with: where Done will
    // stand and the plate's colour 40 to its right. Rendering at 1 lets points serve as pixel
    // positions. The sheet is then closed, to be watched as it opens again.
    ASSERT_TRUE(clickLabel(*host, "Shop"));
    wait(*host, 1.0);
    Point done = at(*host, "Done"); // at the bottom right of the open panel
    Image open = host->renderImage(1);
    Color plate = open.pixel(int(done.x) + 40, int(done.y));
    ASSERT_TRUE(clickLabel(*host, "Done"));
    wait(*host, 1.0);
    ASSERT_FALSE(shows(*host, "Done"));

    ASSERT_TRUE(clickLabel(*host, "Shop"));
    std::vector<double> far;
    for (int frame = 0; frame < 3; ++frame) {
        wait(*host, 0.03);
        Color c = host->renderImage(1).pixel(int(done.x) + 40, int(done.y));
        far.push_back(c.red);
    }
    wait(*host, 1.0);
    Color dimmed = host->renderImage(1).pixel(int(done.x) + 40, int(done.y) + 80); // below the open panel
    // Each sample's red must lie nearer to the dimmed area than to the plate. The comparison is
    // strict, so it also fails when the two colours are alike and could tell nothing.
    for (std::size_t i = 0; i < far.size(); ++i)
        EXPECT_LT(std::abs(far[i] - dimmed.red), std::abs(far[i] - plate.red))
            << "frame " << i << ": the plate shows ahead of the panel (" << far[i] << ", dimmed " << dimmed.red
            << ", plate " << plate.red << ")";
}

TEST_F(SheetInput, ALinkClickClosesTheOverlayThenOpensOnlyWebAndMailLinks)
{
    // Takes the place of the standard workspace, so that links are recorded and not opened;
    // setStandard(nullptr) at the end takes it away again.
    auto workspace = std::make_shared<RecordingWorkspace>();
    Workspace::setStandard(workspace);
    int closes = 0;
    NotificationObserver closing =
        NotificationCenter::shared().observe(OvraSignals::closeOverlay, [&](const Notification&) { ++closes; });
    struct Case {
        std::string target;
        bool opens;
    };
    const Case cases[] = {
        {"https://x.org/d", true},
        {"mailto:ana@x.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        for (const auto& n : live())
            store->deleteNote(n.id);
        // The link comes first in the body and its text is long, so that a click 20 to the right
        // and 8 down from the editor's corner lands on it.
        store->addNote({.title = "Links", .body = "[docs docs docs docs](" + c.target + ")\nplain"});
        workspace->opened.clear();
        closes = 0;
        auto host = area();
        ASSERT_TRUE(clickLabel(*host, "Links"));
        wait(*host, 0.5);
        auto body = host->frameOf("noteBody");
        ASSERT_TRUE(body) << "the body editor";
        click(*host, {body->x + 20, body->y + 8});
        // A refused target leaves both untouched: nothing is opened and the overlay is not asked
        // to close.
        EXPECT_EQ(workspace->opened, c.opens ? std::vector<std::string>{c.target} : std::vector<std::string>{});
        EXPECT_EQ(closes, c.opens ? 1 : 0) << "the overlay closes before a link opens";
        ASSERT_TRUE(clickLabel(*host, "Done"));
        wait(*host, 1.0);
    }
    Workspace::setStandard(nullptr);
}

} // namespace
} // namespace ovra::testing
