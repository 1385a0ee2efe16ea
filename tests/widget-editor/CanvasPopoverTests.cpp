// The option popover of the canvas in its own popup window, driven by clicks and keys on the
// virtual loop: the edits it makes, their undo steps, and an undo made while it is open.
#include "kit/PopupCenter.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/Accessibility.h"
#include "ui/views/KeyPress.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widget-editor/HomeWidgetEditor.h"
#include "widget-editor/WidgetEditSession.h"
#include "widget-editor/WidgetGallery.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Type = WindowEvent::Type;

// The sizes are set outright, since the popover shows them: 304 and 144 read as "304 × 144" until
// Reset clears them.
WidgetSpot boxed(WidgetKind kind, std::optional<std::string> look, double x, double y, double w, double h)
{
    WidgetSpot s(kind, std::move(look), x, y);
    s.w = w;
    s.h = h;
    return s;
}

// Two hosts take events here: the fixture's own for the page, and the one PopupCenter holds for
// the open popover. Points given to a host are in that host's own coordinates, so the frames read
// from the popup are clicked in the popup.
class CanvasPopover : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        OvraClock::override = loop.now();
        Settings::standard().removePersistentDomain();
        // With reduced motion, a test need not sit through the opening and closing movements of a
        // popup.
        center.reduceMotion = [] { return true; };
        MyWidgets::Stored r;
        r.boards["widgets"] = {boxed(WidgetKind::Meetings, std::string("countdown"), 88.0 / 1440, 98.0 / 900, 304, 144),
                               boxed(WidgetKind::Weather, std::nullopt, 808.0 / 1440, 98.0 / 900, 304, 224)};
        r.pages = std::map<std::string, Size>{{"widgets", page}, {"home", page}};
        Settings::standard().setData(MyWidgets::key, r.encode());
        store.emplace(Settings::standard());
        session = std::make_shared<WidgetEditSession>(OverlayTheme::named("midnight"), shared, WidgetScreen::Widgets,
                                                      WidgetEditSession::Services{&*store, [] {}});
        HomeWidgetEditor editor{session, shared->homeSizes, shared->pageSizes, false, {}, [] {}, [] { return 0u; }};
        backend.setScreens({Screen{"s", "s", {0, 0, 1440, 900}, {0, 0, 1440, 900}, 1, true, 60}});
        WindowOptions o;
        // The window starts at the origin and has the page's size, as has the screen, so the page,
        // the window and the screen share coordinates. The checks on card() rely on this.
        o.frame = {0, 0, page.width, page.height};
        window = std::make_unique<Window>(backend, o);
        host.emplace([editor] { return ZStack({Rectangle(Color::hex(0x1B2033)), editor.body()}); }, page);
        // The host is attached to the window before it is shown and made key, and the page then
        // gets a second to settle before the first click.
        host->attach(*window);
        window->show();
        window->makeKey();
        settle(1);
    }
    // The center is shared by the whole process and outlives the fixture, so its popups are closed
    // and let go first, while the host, window and session behind them still exist.
    void TearDown() override
    {
        center.close(0, false);
        center.releaseIdle();
        host.reset();
        window.reset();
        session.reset();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    void settle(double seconds = 0.3)
    {
        for (double t = 0; t < seconds; t += 0.05) {
            loop.advance(50ms);
            host->update();
            // Asked again in each step, as an update can open or close a popup; with none open
            // there is no host to update.
            if (center.count())
                center.host(center.count() - 1).update();
        }
    }
    // The 600 ms keep two clicks in a row well apart. The host h is not used after the release,
    // because the click may have closed the popup it belongs to; settle() looks the popup up
    // afresh.
    void click(ViewHost& h, Point p)
    {
        loop.advance(600ms);
        h.handle(WindowEvent{Type::PointerMove, p, {}, 0, 0, {}, 0});
        h.handle(WindowEvent{Type::PointerDown, p, {}, 1, 0, {}, 0});
        h.handle(WindowEvent{Type::PointerUp, p, {}, 1, 0, {}, 0});
        settle();
    }
    // The topmost popup. At least one must be open, or the index is −1.
    ViewHost& popup() { return center.host(center.count() - 1); }
    // Flattens the tree with a parent before its children, so a search from the front finds an
    // outer element before those inside it.
    static void collect(const std::vector<AccessibilityElement>& tree, std::vector<AccessibilityElement>& out)
    {
        for (const auto& e : tree) {
            out.push_back(e);
            collect(e.children, out);
        }
    }
    // Reads the tree anew at each call, so the result shows the popover as it is after the latest
    // edit.
    std::vector<AccessibilityElement> inPopup()
    {
        std::vector<AccessibilityElement> out;
        collect(popup().accessibilityTree(), out);
        return out;
    }
    // The label has to match in full, and the first match wins. Nothing found gives no frame,
    // which tests also use to check that something is not shown.
    std::optional<Rect> popupFrame(const std::string& label)
    {
        for (const auto& e : inPopup())
            if (e.label == label)
                return e.frame;
        return std::nullopt;
    }
    bool popupShows(const std::string& label) { return popupFrame(label).has_value(); }
    // Finds a text field by the label next to it: the field whose middle is nearest in height to
    // the label's. With the label at 100 and fields at 96 and 130, the distances are 4 and 30, so
    // the first is taken. On a tie the earlier field stays, and without the label there is no
    // result.
    std::optional<Rect> popupField(const std::string& beside)
    {
        auto row = popupFrame(beside);
        std::optional<Rect> best;
        for (const auto& e : inPopup())
            if (row && e.role == AccessibilityRole::TextField &&
                (!best || std::abs(e.frame.midY() - row->midY()) < std::abs(best->midY() - row->midY())))
                best = e.frame;
        return best;
    }
    // Typed text comes with code 0, a shortcut with its key code and modifiers. Both go to the
    // popup and not to the page, so a popup must be open.
    void key(int code, std::string text = {}, unsigned modifiers = 0)
    {
        popup().handle(WindowEvent{Type::KeyDown, {}, {}, 0, code, std::move(text), modifiers});
        settle(0.05);
    }
    // Returns a copy of the widget as it is now, so it has to be called again after an edit. An
    // index out of range throws.
    WidgetSpot widget(int i) const { return session->scene().widgets.at(std::size_t(i)); }

    VirtualLoop loop;
    Size page{1440, 900};
    PopupCenter& center = PopupCenter::shared();
    FakeWindowBackend backend;
    std::unique_ptr<Window> window;
    std::optional<MyWidgets> store;
    std::shared_ptr<WidgetEditState> shared = std::make_shared<WidgetEditState>();
    std::shared_ptr<WidgetEditSession> session;
    std::optional<ViewHost> host;
};

TEST_F(CanvasPopover, EachRunOfEditsIsOneStepAndAnUndoShowsAtOnceInTheOpenPopover)
{
    click(*host, {240, 170});
    ASSERT_EQ(session->selected.get(), 0);
    ASSERT_EQ(center.count(), 1) << "selecting opens the inspector beside the widget";
    EXPECT_GT(center.card(0).x, 88 + 304) << "on the trailing side of a widget left of the middle";
    EXPECT_TRUE(popupShows("Meetings"));

    auto date = popupFrame("A date");
    ASSERT_TRUE(date);
    click(popup(), date->center());
    EXPECT_TRUE(widget(0).options->target);
    EXPECT_EQ(session->history().size(), 1u);

    // Looked up only now, as choosing a date may change what the popover shows and where.
    auto field = popupField("Label");
    ASSERT_TRUE(field);
    click(popup(), field->center());
    for (int i = 0; i < 45; ++i)
        key(0, "y");
    // 45 letters were typed and 40 kept, so the label is cut at 40.
    EXPECT_EQ(widget(0).options->label, std::string(40, 'y'));
    EXPECT_EQ(session->history().size(), 1u) << "Date and the label are one run of edits to one widget";

    // Ctrl+Z in the focused field edits only the field: no step of the session is undone.
    key('Z', {}, keys::Control);
    EXPECT_LT(widget(0).options->label.value_or("").size(), 40u) << "the field's own undo";
    EXPECT_TRUE(widget(0).options->target) << "the session's step is untouched";
    // An undo of the session would have left a step to redo here.
    EXPECT_TRUE(session->future().empty());

    auto reset = popupFrame("Reset");
    ASSERT_TRUE(reset);
    click(popup(), reset->center());
    EXPECT_FALSE(widget(0).w);
    EXPECT_TRUE(popupShows("Natural"));

    EXPECT_EQ(session->history().size(), 1u);
    // Ends the run of edits. Reset joined it as well, so the single undo takes back the date, the
    // label and the size together.
    session->clearCoalescing();
    session->undo();
    settle();
    EXPECT_TRUE(popupShows("304 \u00d7 144")) << "the open popover follows the undo at once";
    // Stops the test here if there are no options, since the lines below read through them.
    ASSERT_TRUE(widget(0).options);
    EXPECT_FALSE(widget(0).options->target) << "the whole run went back in one step";
    EXPECT_FALSE(widget(0).options->label);
    EXPECT_EQ(widget(0).options->style, "countdown");
}

TEST_F(CanvasPopover, ClosingThePopoverDeselectsAndRemoveTakesTheWidget)
{
    click(*host, {240, 170});
    ASSERT_EQ(center.count(), 1);
    center.closeTopmost(false);
    // The deselection is checked after the loop has run, not straight after the close.
    settle();
    EXPECT_EQ(session->selected.get(), std::nullopt) << "dismissing the popover deselects";

    // The middle of the second box: 808 + 304 / 2 = 960 and 98 + 224 / 2 = 210.
    click(*host, {960, 210});
    ASSERT_EQ(session->selected.get(), 1);
    ASSERT_EQ(center.count(), 1);
    EXPECT_LT(center.card(0).maxX(), 808) << "on the leading side of a widget right of the middle";
    auto remove = popupFrame("Remove Widget");
    ASSERT_TRUE(remove);
    // This click takes away the popup it is sent to, so popup() must not be called afterwards: the
    // count is 0.
    click(popup(), remove->center());
    EXPECT_EQ(session->scene().widgets.size(), 1u);
    EXPECT_EQ(center.count(), 0) << "the popover closes with its widget";
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

TEST_F(CanvasPopover, ThePaintbrushOpensTheStyleOfAllWidgetsWhichFollowsAnUndo)
{
    settle(1);
    // The gallery's first header button: 18 points into the panel, a 30-point circle.
    double left = page.width / 2 - WidgetGallery::width(page) / 2;
    click(*host, {left + 18 + 15, WidgetGallery::top(page) + 18 + 15});
    ASSERT_EQ(center.count(), 1);
    EXPECT_TRUE(popupShows("All Widgets"));
    EXPECT_TRUE(popupShows("Glass")) << "no card set reads Glass";
    auto solid = popupFrame("Solid");
    ASSERT_TRUE(solid);
    click(popup(), solid->center());
    // Until a style is chosen, mine() is empty, so it is checked before it is read. The undo goes
    // back to that empty state, not to a style with Glass written into it.
    ASSERT_TRUE(session->mine());
    EXPECT_EQ(session->mine()->card, WidgetCard::Solid);
    session->undo();
    settle();
    EXPECT_FALSE(session->mine());
    EXPECT_EQ(center.count(), 1) << "the popover stays open over the undo";
}

} // namespace
} // namespace ovra
