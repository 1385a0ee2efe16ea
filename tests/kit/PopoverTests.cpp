// Popovers that follow a caller's flag, and context menus on secondary clicks.
#include "PopupTesting.h"

#include "kit/OvraPicker.h"
#include "kit/Popovers.h"

#include <QtGlobal>

#include <optional>

namespace ovra {
namespace {

using testing::PopupTest;

class PopoverTest : public PopupTest {
protected:
    // Set whenever the body of Caller runs, so it is empty until the wearer has been built once.
    // setFlag and `**flag` need that build to have happened.
    std::optional<State<bool>> flag;
    // Handed to s.state as the starting value, so a test sets it before it shows the wearer.
    bool startsPresented = false;
    // Counts runs of the popover's content closure, not builds of the wearer itself.
    int built = 0;

    // The wearer: a 80 × 24 chip at (100, 50) whose flag the test holds.
    View wearer()
    {
        return Component("Caller", [this](Scope& s) {
            auto presented = s.state(startsPresented);
            flag = presented;
            return themedPopover(Text("Wearer").frame(80, 24), presented.binding(), theme, PopupPlacement::below(),
                                 [this] {
                                     ++built;
                                     return Text("Popover").padding(12);
                                 });
        });
    }
    // Swaps the root in the host that SetUp made. It keeps the same backdrop and insets, so
    // parentTaps still counts backdrop clicks and the view still lands at (100, 50).
    void show(std::function<View()> root)
    {
        host->setRoot([this, root] {
            return ZStack({Rectangle(Color::white()).onTapGesture([this] { ++parentTaps; }),
                           root().padding(EdgeInsets{50, 100, 0, 0})},
                          Alignment::topLeading());
        });
    }
    // Updates the view but does not turn the loop, so a popup the new value asks for is still
    // pending on return.
    void setFlag(bool on)
    {
        flag->set(on);
        host->update();
    }
};

TEST_F(PopoverTest, AFlagThatHoldsAsTheViewShowsOpensOnceOnTheNextTurn)
{
    startsPresented = true;
    show([this] { return wearer(); });
    host->update();
    EXPECT_EQ(center.count(), 0) << "not while the view is being built";
    loop.runUntilIdle();
    ASSERT_EQ(center.count(), 1);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(center.panel(0).isKey());
    settle(*host);
    EXPECT_EQ(center.count(), 1);
    EXPECT_EQ(built, 1);
}

TEST_F(PopoverTest, LoweringAndRaisingBeforeTheTurnOpensOnePopup)
{
    show([this] { return wearer(); });
    settle(*host);
    // Three changes with no loop turn between them: what counts is the value that stands when the
    // loop runs, so one popup opens and its content is built once.
    setFlag(true);
    setFlag(false);
    setFlag(true);
    loop.runUntilIdle();
    EXPECT_EQ(center.count(), 1);
    EXPECT_EQ(built, 1);
}

TEST_F(PopoverTest, AClickOutsideClosesItLowersTheFlagAndReachesTheWindowBelow)
{
    show([this] { return wearer(); });
    settle(*host);
    setFlag(true);
    loop.runUntilIdle();
    ASSERT_EQ(center.count(), 1);
    // The chip covers x 100 to 180 and y 50 to 74, so (20, 250) falls on the backdrop and adds to
    // parentTaps.
    clickAt(*parent, {20, 250});
    EXPECT_EQ(center.count(), 0);
    EXPECT_FALSE(**flag);
    EXPECT_EQ(parentTaps, 1);
    // A flag left raised would open the popup again on this pass.
    settle(*host);
    EXPECT_EQ(center.count(), 0);
    // Raising the flag again opens it again.
    setFlag(true);
    loop.runUntilIdle();
    EXPECT_EQ(center.count(), 1);
}

TEST_F(PopoverTest, LoweringTheFlagInsideAPopupClosesOnlyThePopoverAndAbove)
{
    settle(*host);
    center.present(*parent, {10, 10, 20, 20}, {0, 0, 1280, 800}, theme, PopupRequest{},
                   wearer().frame(200, 100));
    ASSERT_EQ(center.count(), 1);
    settle(center.host(0));
    // setFlag updates the parent's host, which does not hold this wearer. Settling the popup's own
    // host afterwards is what carries the change through and opens the popover.
    setFlag(true);
    settle(center.host(0));
    ASSERT_EQ(center.count(), 2);
    EXPECT_EQ(center.panel(1).native().parent(), &center.panel(0).native());
    flag->set(false);
    settle(center.host(0));
    EXPECT_EQ(center.count(), 1) << "the outer popup stays";
}

TEST_F(PopoverTest, TheViewGoingAwayClosesItsPopup)
{
    bool present = true;
    show([&] { return present ? wearer() : Text("Gone"); });
    settle(*host);
    setFlag(true);
    loop.runUntilIdle();
    ASSERT_EQ(center.count(), 1);
    // The flag is still raised here, so the popup closes because its wearer left the tree and not
    // because the flag fell.
    present = false;
    show([&] { return present ? wearer() : Text("Gone"); });
    settle(*host);
    EXPECT_EQ(center.count(), 0);
}

class ContextClickTest : public PopupTest {
protected:
    int taps = 0;
    // The closure given to onContextClick returns this list when asked, so a test can change the
    // menu without opening the window again.
    std::vector<OvraMenuItem> items;
    void SetUp() override
    {
        PopupTest::SetUp();
        items = {{PopupRow::item("Rename", {})}, {PopupRow::item("Delete", {})}};
        content = [this] {
            return onContextClick(Rectangle(Color::rgb(0.2, 0.4, 0.8)).frame(120, 60).onTapGesture([this] { ++taps; }),
                                  theme, [this] { return items; });
        };
        // The base SetUp has already opened a window around the default chip; opening again builds
        // one around `content`.
        open(WindowLevel::Normal);
    }
    void press(Point p, int button, unsigned modifiers)
    {
        WindowEvent down = pointer(WindowEvent::Type::PointerDown, p, button);
        down.modifiers = modifiers;
        WindowEvent up = pointer(WindowEvent::Type::PointerUp, p, button);
        up.modifiers = modifiers;
        fake(*parent).send(down);
        fake(*parent).send(up);
        loop.runUntilIdle();
    }
};

TEST_F(ContextClickTest, SecondaryAndControlClicksOpenTheMenuAtThePointerPlainClicksGoThrough)
{
    // The rectangle spans x 100 to 220 and y 50 to 110 in the parent, so (130, 70) is inside it.
    press({130, 70}, 1, 0);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(center.count(), 0);

    struct Case {
        int button;
        unsigned modifiers;
    } cases[] = {{2, 0}, {1, Qt::ControlModifier}};
    for (const Case& c : cases) {
        press({130, 70}, c.button, c.modifiers);
        ASSERT_EQ(center.count(), 1) << "button " << c.button;
        EXPECT_NEAR(center.card(0).x, 100 + 130, 1) << "at the pointer (the parent is at 100, 100)";
        EXPECT_NEAR(center.card(0).y, 100 + 70, 1);
        EXPECT_EQ(taps, 1);
        center.close(0, false);
    }

    items.clear();
    press({130, 70}, 2, 0);
    EXPECT_EQ(center.count(), 0) << "an empty menu opens nothing";
    EXPECT_EQ(taps, 1);
}

TEST_F(PopoverTest, PopoversAndContextMenusRenderLightAndDark)
{
    for (const char* name : {"light", "dark"}) {
        theme = std::string(name) == "light" ? testing::lightTheme() : testing::darkTheme();
        center.present(*parent, {10, 10, 20, 20}, {0, 0, 1280, 800}, theme, PopupRequest{},
                       VStack(Spacing(8), HAlign::Leading,
                              {Text("New label").font(Font::system(13, FontWeight::Semibold)),
                               Text("Labels group the board's items."), Text("Colour").opacity(0.6)})
                           .padding(14));
        settle(center.host(0));
        ASSERT_TRUE(center.host(0).writePng(testing::pictureDir() + "/popover-" + name + ".png", 2));
        // Closed so that host(0) is the dark popup on the second round and not the light one.
        center.close(0, false);
    }
}

} // namespace
} // namespace ovra
