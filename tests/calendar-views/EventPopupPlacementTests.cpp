// Where a meeting's popover and the new-event form open: beside the chip or button they come from,
// never over it, wherever in it the click landed; and what they edit with.
#include "ViewsTesting.h"
#include "support/AccessibilityTree.h"

#include "calendar-views/DayStripColumn.h"
#include "calendar-views/EventButton.h"
#include "kit/PopupCenter.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// Opens popups by sending pointer events to a fake window and compares the card's place on the
// screen with the thing that was clicked. The fixture puts an 800 by 500 window at 100, 100; show
// builds a page in it, clickAt presses and releases at a window point, and expectBeside converts
// the source's frame to screen points before it looks for overlap. The popup centre is shared
// across tests, so TearDown closes its cards before the host and the window go. The last test
// looks inside the opened cards instead, to see whether they were given a scheduler.
class PopupPlacementTest : public ViewsTest {
protected:
    // Declared before the window, which is created on it: members are destroyed in reverse order,
    // so the backend outlives the window.
    FakeWindowBackend backend;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewHost> host;
    PopupCenter& center = PopupCenter::shared();
    const Rect windowFrame{100, 100, 800, 500};
    // Whether the shown tree passes the test's scheduler down, as the calendar page does.
    bool passesEditing = true;

    void SetUp() override
    {
        ViewsTest::SetUp();
        backend.setScreens({Screen{"s", "s", {0, 0, 1280, 800}, {0, 0, 1280, 800}, 1, true, 60}});
        center.reduceMotion = [] { return true; };
    }
    void TearDown() override
    {
        center.close(0, false);
        center.releaseIdle();
        // The host is attached to the window, so it goes first. The base comes last because the
        // page uses its scheduler.
        host.reset();
        window.reset();
        ViewsTest::TearDown();
    }
    // Can be called several times in a test; each call makes a new window and host. passesEditing
    // is read when the page is built, so it has to be set before the call.
    void show(std::function<View()> root)
    {
        WindowOptions o;
        o.frame = windowFrame;
        window = std::make_unique<Window>(backend, o);
        host = std::make_unique<ViewHost>(
            [this, root] {
                View page = ZStack({Rectangle(Color::white()), root()}, Alignment::topLeading());
                return passesEditing ? editing(page) : page;
            });
        host->attach(*window);
        window->show();
        window->makeKey();
        settle(*host);
    }
    // A click at a point of the window, with the pointer there as the desktop has it.
    void clickAt(Point p)
    {
        // The pointer is set in screen points, the event in window points: 130, 300 in the window
        // is 230, 400 on the screen.
        backend.setPointer({windowFrame.x + p.x, windowFrame.y + p.y});
        auto& fake = static_cast<FakeWindow&>(window->native());
        fake.send(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
        fake.send(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
        loop.runUntilIdle();
        settle(*host);
    }
    // The opened card beside `source` (window points): to its right or left, none of it over it.
    void expectBeside(Rect source, const std::string& what)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(center.count(), 1) << what;
        Rect card = center.card(0);
        Rect onScreen{windowFrame.x + source.x, windowFrame.y + source.y, source.width, source.height};
        // Strict comparisons, so a card that just touches the chip's edge doesn't count as
        // covering it.
        bool overlaps = card.minX() < onScreen.maxX() && onScreen.minX() < card.maxX() &&
                        card.minY() < onScreen.maxY() && onScreen.minY() < card.maxY();
        EXPECT_FALSE(overlaps) << what << ": the card at " << card.x << ", " << card.y << " covers the chip at "
                               << onScreen.x << ", " << onScreen.y << " (" << onScreen.width << " wide)";
        EXPECT_NEAR(card.minY(), onScreen.minY(), 1) << what << ": level with its top";
    }
};

TEST_F(PopupPlacementTest, AMeetingsPopoverOpensBesideItsChipWhereverTheClickLands)
{
    Meeting m = on(workCalendar(), Meeting{});
    m.id = "review";
    m.title = "Design review";
    m.start = now + 1h;
    m.end = now + 2h;
    show([this, m] {
        return EventButton{m, light, {}, Text("Design review").frame(220, 28).id("chip")}.body().padding(
            EdgeInsets{60, 40, 0, 0});
    });
    Rect chip = *host->frameOf("chip");
    // On a chip 220 wide these are 22, 110 and 198 points in, so a card placed by the pointer and
    // not by the chip would give itself away.
    for (double along : {0.1, 0.5, 0.9}) {
        // The card of the previous round is closed first, because expectBeside wants exactly one.
        center.close(0, false);
        clickAt({chip.x + chip.width * along, chip.y + chip.height / 2});
        expectBeside(chip, "clicked at " + std::to_string(along) + " of its width");
    }
}

TEST_F(PopupPlacementTest, TheNewEventFormOpensBesideTheNewButton)
{
    DayStripColumn column{now, {}, light, now, {}};
    show([column] { return column.body().frame(260, 400); });
    // The "New" row shows while the pointer is over the column.
    auto& fake = static_cast<FakeWindow&>(window->native());
    fake.send(WindowEvent{WindowEvent::Type::PointerMove, {130, 200}, {}, 0, 0, {}, 0});
    settle(*host);
    std::optional<Rect> button;
    // A std::function, since the walk has to call itself for the children. A later match replaces
    // an earlier one.
    std::function<void(const std::vector<AccessibilityElement>&)> find = [&](const auto& elements) {
        for (const auto& e : elements) {
            if (e.label.find("New") != std::string::npos && e.role == AccessibilityRole::Button)
                button = e.frame;
            find(e.children);
        }
    };
    find(host->accessibilityTree());
    ASSERT_TRUE(button);
    clickAt({button->x + button->width * 0.3, button->y + button->height / 2});
    expectBeside(*button, "the New button");
}

// Runs once with the page handing its scheduler down and once without. Edit and Add may appear
// only in the first round, so a popup that took a scheduler from somewhere else would fail the
// second.
TEST_F(PopupPlacementTest, TheOpenedViewsEditWithTheSchedulerOfTheTreeTheyOpenFrom)
{
    CalendarInfo work = workCalendar();
    Meeting m = on(work, Meeting{});
    m.id = "review";
    m.eventID = "e-review";
    m.title = "Design review";
    m.canModify = true;
    m.start = now + 1h;
    m.end = now + 2h;
    scheduler->loadSample({work}, {m});
    for (bool passed : {true, false}) {
        std::string what = passed ? "opened from the page" : "opened from a tree without a scheduler";
        center.close(0, false);
        passesEditing = passed;
        show([this, m] {
            return EventButton{m, light, {}, Text("Design review").frame(220, 28).id("chip")}.body().padding(
                EdgeInsets{60, 40, 0, 0});
        });
        Rect chip = *host->frameOf("chip");
        clickAt({chip.x + chip.width / 2, chip.y + chip.height / 2});
        ASSERT_EQ(center.count(), 1) << what;
        // The card has a view host of its own, apart from the page's, so it is settled separately
        // before its tree is read.
        settle(center.host(0));
        auto popover = center.host(0).accessibilityTree();
        EXPECT_EQ(findLabelled(popover, "Edit") != nullptr, passed) << what;

        // A double click in the column opens the form at the pointer, still with the column's scheduler.
        center.close(0, false);
        show([] { return DayStripColumn{local(2026, 3, 14), {}, preset("daylight"), local(2026, 3, 14, 10), {}}.body().frame(260, 400); });
        backend.setPointer({windowFrame.x + 130, windowFrame.y + 300});
        auto& fake = static_cast<FakeWindow&>(window->native());
        // Both clicks are sent at the same point before the loop runs, so that they are taken as
        // one double click.
        for (int click = 0; click < 2; ++click) {
            fake.send(WindowEvent{WindowEvent::Type::PointerDown, {130, 300}, {}, 1, 0, {}, 0});
            fake.send(WindowEvent{WindowEvent::Type::PointerUp, {130, 300}, {}, 1, 0, {}, 0});
        }
        loop.runUntilIdle();
        settle(*host);
        ASSERT_EQ(center.count(), 1) << what;
        settle(center.host(0));
        auto form = center.host(0).accessibilityTree();
        EXPECT_EQ(findLabelled(form, "Add") != nullptr, passed) << what << ": the form, not the prompt to allow editing";
    }
}

} // namespace
} // namespace ovra::testing
