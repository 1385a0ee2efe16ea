// Popups on a real X server (a private Xvfb): each list is its own X window directly above the
// window it opened from, takes the keyboard and gives it back, closes on outside clicks (a popover
// lets them through), stacks in popups, pools its windows unmapped, and shows its rounded corners
// and its fade as the screen really draws them. Input comes through xdotool (XTEST).
#include "KitTesting.h"

#include "kit/OvraPicker.h"
#include "kit/Popovers.h"
#include "kit/PopupCenter.h"
#include "platform/QtMainLoop.h"
#include "support/X11Testing.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/XvfbChild.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ovra {
namespace {

using namespace testing;

const Color parentWhite = Color::white();

// Where each X window stands among the viewable ones, bottom first.
std::vector<unsigned long> viewableOrder()
{
    std::vector<unsigned long> out;
    for (unsigned long w : stackingOrder())
        if (isViewable(w))
            out.push_back(w);
    return out;
}

long positionOf(unsigned long window)
{
    auto order = viewableOrder();
    auto it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : long(it - order.begin());
}

bool exists(unsigned long window)
{
    auto all = stackingOrder();
    return std::find(all.begin(), all.end(), window) != all.end();
}

int xdotool(std::vector<std::string> arguments) { return runTool("/usr/bin/xdotool", std::move(arguments)); }

int clickAt(Point p)
{
    return xdotool({"mousemove", std::to_string(int(std::lround(p.x))), std::to_string(int(std::lround(p.y))), "click", "1"});
}

// A white 400 × 300 window at (100, 100) with a picker at (200, 40), whose list (its trailing edge
// on the chip's) lies over the window, and a popover's button at (40, 200) (its popover holds a
// second picker), on the X11 backend and the Qt loop.
class PopupsOnX : public ::testing::Test {
protected:
    QtMainLoop loop;
    std::unique_ptr<WindowBackend> backend;
    std::unique_ptr<ovra::Window> parent;
    std::unique_ptr<ViewHost> host;
    PopupCenter& center = PopupCenter::shared();
    OverlayTheme theme = darkTheme();
    std::string selected = "a", inner = "x";
    int parentTaps = 0;
    std::optional<State<bool>> popover;
    std::vector<std::pair<std::string, std::string>> fruit{{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}};

    void start(WindowLevel level)
    {
        MainLoop::setMain(&loop);
        backend = makeX11WindowBackend();
        center.reduceMotion = [] { return true; };
        open(level);
    }
    void open(WindowLevel level)
    {
        center.close(0, false);
        center.releaseIdle();
        host.reset();
        parent.reset();
        WindowOptions o;
        o.frame = {100, 100, 400, 300};
        o.level = level;
        parent = std::make_unique<ovra::Window>(*backend, o);
        host = std::make_unique<ViewHost>([this] {
            Binding<std::string> pick{[this] { return selected; }, [this](std::string v) { selected = std::move(v); }};
            View picker = OvraPicker(theme, pick, fruit).id("picker");
            View wearer = Component("Wearer", [this](Scope& s) {
                auto shown = s.state(false);
                popover = shown;
                Binding<std::string> innerPick{[this] { return inner; }, [this](std::string v) { inner = std::move(v); }};
                std::vector<std::pair<std::string, std::string>> letters{{"x", "Ex"}, {"y", "Why"}};
                return themedPopover(Rectangle(Color::rgb(0.2, 0.4, 0.9)).frame(80, 24), shown.binding(), theme,
                                     PopupPlacement::below(), [this, innerPick, letters] {
                                         return OvraPicker(theme, innerPick, letters).id("inner").padding(16);
                                     });
            });
            return ZStack({Rectangle(parentWhite).onTapGesture([this] { ++parentTaps; }),
                           VStack(Spacing(136), HAlign::Leading, {picker.padding(Edge::Leading, 160), wearer.id("wearer")}).padding(40)},
                          Alignment::topLeading());
        });
        host->attach(*parent);
        parent->show();
        parent->makeKey();
        ASSERT_TRUE(pumpUntil([&] { return isViewable(xWindow(*parent)) && parent->framesDrawn() > 0; }, 10));
        ASSERT_TRUE(pumpUntil([&] { return inputFocus() == xWindow(*parent); }, 5)) << "the parent takes the keyboard";
        pump(0.2);
    }
    void TearDown() override
    {
        center.close(0, false);
        center.releaseIdle();
        host.reset();
        parent.reset();
        backend.reset();
        if (MainLoop::hasMain())
            MainLoop::setMain(nullptr);
    }
    // A view's centre on the screen.
    Point onScreen(ViewHost& h, ovra::Window& w, const std::string& id)
    {
        Rect f = *h.frameOf(id);
        Rect win = w.native().frame();
        return {win.x + f.midX(), win.y + f.midY()};
    }
    // Waits for `n` popups whose top one is mapped and drawn.
    bool popupsShown(int n)
    {
        return pumpUntil([&] {
            return center.count() == n && isViewable(xWindow(center.panel(n - 1))) && center.panel(n - 1).framesDrawn() > 0;
        }, 10);
    }
    void key(const std::string& name)
    {
        ASSERT_EQ(xdotool({"key", name}), 0);
        pump(0.3);
    }
};

TEST_F(PopupsOnX, PickersOpenAboveNormalAndScreenSaverWindowsPickByKeysAndGiveTheKeyboardBack)
{
    if (rerunOnXvfb())
        return;
    start(WindowLevel::Normal);
    for (WindowLevel level : {WindowLevel::Normal, WindowLevel::ScreenSaver}) {
        SCOPED_TRACE(level == WindowLevel::Normal ? "normal window" : "screen-saver window");
        open(level);
        selected = "a";
        unsigned long parentX = xWindow(*parent);

        ASSERT_EQ(clickAt(onScreen(*host, *parent, "picker")), 0);
        ASSERT_TRUE(popupsShown(1)) << "the click opens the list";
        unsigned long listX = xWindow(center.panel(0));
        EXPECT_NE(listX, parentX) << "a window of its own";
        EXPECT_TRUE(exists(listX)) << "a top-level window on the root";
        EXPECT_EQ(positionOf(listX), positionOf(parentX) + 1) << "directly above the parent";
        EXPECT_TRUE(pumpUntil([&] { return inputFocus() == listX; }, 3)) << "the list takes the keyboard";

        // Without a compositor, just outside the card's rounded corner the parent shows; inside, the card.
        pump(0.3);
        Rect card = center.card(0);
        EXPECT_TRUE(near(rootPixel(int(card.x) + 1, int(card.y) + 1), parentWhite))
            << "the corner shows " << describe(rootPixel(int(card.x) + 1, int(card.y) + 1));
        EXPECT_FALSE(near(rootPixel(int(card.midX()), int(card.maxY()) - 3), parentWhite, 0.2)) << "the card shows";

        // The list opens on the checked row: Down moves to Beta, Return picks it.
        key("Down");
        key("Return");
        EXPECT_EQ(selected, "b");
        EXPECT_TRUE(pumpUntil([&] { return !isViewable(listX); }, 3)) << "the list closes";
        EXPECT_EQ(center.count(), 0);
        EXPECT_EQ(center.idleCount(), 1) << "its window waits in the pool";
        EXPECT_TRUE(pumpUntil([&] { return inputFocus() == parentX; }, 3)) << "the keyboard goes back";

        // Escape closes without a pick and gives the keyboard back too.
        ASSERT_EQ(clickAt(onScreen(*host, *parent, "picker")), 0);
        ASSERT_TRUE(popupsShown(1));
        EXPECT_EQ(xWindow(center.panel(0)), listX) << "the pooled window is reused";
        key("Down");
        key("Escape");
        EXPECT_EQ(center.count(), 0);
        EXPECT_EQ(selected, "b");
        EXPECT_TRUE(pumpUntil([&] { return !isViewable(listX); }, 3));
        EXPECT_TRUE(pumpUntil([&] { return inputFocus() == parentX; }, 3));

        // A click outside a list closes it and goes no further.
        ASSERT_EQ(clickAt(onScreen(*host, *parent, "picker")), 0);
        ASSERT_TRUE(popupsShown(1));
        int taps = parentTaps;
        ASSERT_EQ(clickAt({100 + 350, 100 + 150}), 0);
        EXPECT_TRUE(pumpUntil([&] { return center.count() == 0 && !isViewable(listX); }, 3)) << "the outside click closes it";
        pump(0.2);
        EXPECT_EQ(parentTaps, taps) << "a list keeps the click from the window below";
    }
}

TEST_F(PopupsOnX, APopoverPassesOutsideClicksPopupsInPopupsStackAndFourClosedLeaveThreePooled)
{
    if (rerunOnXvfb())
        return;
    start(WindowLevel::Normal);
    unsigned long parentX = xWindow(*parent);

    // The popover, and in it a picker whose list stacks directly on the popover.
    popover->set(true);
    ASSERT_TRUE(popupsShown(1));
    unsigned long popoverX = xWindow(center.panel(0));
    EXPECT_EQ(positionOf(popoverX), positionOf(parentX) + 1);
    ASSERT_EQ(clickAt(onScreen(center.host(0), center.panel(0), "inner")), 0);
    ASSERT_TRUE(popupsShown(2)) << "the picker in the popover opens its list";
    unsigned long listX = xWindow(center.panel(1));
    EXPECT_EQ(positionOf(popoverX), positionOf(parentX) + 1);
    EXPECT_EQ(positionOf(listX), positionOf(popoverX) + 1) << "a popup in a popup stacks directly on it";
    key("Escape");
    EXPECT_EQ(center.count(), 1) << "Escape closes only the topmost";
    EXPECT_TRUE(pumpUntil([&] { return inputFocus() == popoverX; }, 3)) << "the keyboard goes to the popover below";

    // A click outside the popover closes it and also reaches the window below.
    int taps = parentTaps;
    ASSERT_EQ(clickAt({100 + 350, 100 + 60}), 0);
    EXPECT_TRUE(pumpUntil([&] { return center.count() == 0; }, 3));
    EXPECT_TRUE(pumpUntil([&] { return parentTaps == taps + 1; }, 3)) << "the click reaches the parent";
    EXPECT_TRUE(pumpUntil([&] { return !isViewable(popoverX); }, 3));

    // Four popups, each opened from the one below: each directly above the last.
    center.releaseIdle();
    ovra::Window* from = parent.get();
    std::vector<unsigned long> panels;
    for (int i = 0; i < 4; ++i) {
        PopupRequest request;
        request.size = Size{160, 90};
        Rect at = from->native().frame();
        center.present(*from, {at.x + 30, at.y + 30, 20, 20}, {0, 0, 1280, 800}, theme, request,
                       Text("Popup " + std::to_string(i + 1)));
        ASSERT_TRUE(popupsShown(i + 1));
        from = &center.panel(i);
        panels.push_back(xWindow(*from));
        EXPECT_EQ(positionOf(panels.back()), positionOf(i ? panels[std::size_t(i) - 1] : parentX) + 1) << "popup " << i + 1;
    }
    center.close(0, false);
    pump(0.3);
    EXPECT_EQ(center.count(), 0);
    EXPECT_EQ(center.idleCount(), 3);
    int pooled = 0, gone = 0;
    for (unsigned long w : panels) {
        if (!exists(w))
            ++gone;
        else if (!isViewable(w))
            ++pooled;
    }
    EXPECT_EQ(pooled, 3) << "three windows wait unmapped";
    EXPECT_EQ(gone, 1) << "the fourth goes";
    EXPECT_TRUE(pumpUntil([&] { return inputFocus() == parentX; }, 3));
}

TEST_F(PopupsOnX, UnderACompositorThePopInBlendsWithTheParent)
{
    if (rerunOnXvfb())
        return;
    start(WindowLevel::Normal);
    for (const CompositingManager& m : compositingManagers()) {
        SCOPED_TRACE(m.name);
        auto manager = startCompositingManager(m);
        ASSERT_TRUE(pumpUntil([&] { return backend->isCompositing(); }, 10)) << m.name << " did not take the selection";
        pump(0.5);

        center.reduceMotion = [] { return false; };
        ASSERT_EQ(clickAt(onScreen(*host, *parent, "picker")), 0);
        ASSERT_TRUE(pumpUntil([&] { return center.count() == 1; }, 5));
        ovra::Window& list = center.panel(0);
        EXPECT_LT(list.native().alpha(), 1) << "the list fades in";
        ASSERT_TRUE(pumpUntil([&] { return list.native().alpha() == 1; }, 5)) << "the fade ends";
        Rect card = center.card(0);
        int x = int(card.midX()), y = int(card.maxY()) - 4;
        Color full = rootPixel(x, y);
        ASSERT_TRUE(pumpUntil([&] {
            Color before = rootPixel(x, y);
            pump(0.2);
            full = rootPixel(x, y);
            return near(before, full, 0.005) && !near(full, parentWhite, 0.2);
        }, 5)) << "the card shows " << describe(full);
        // The fade's frames on a loaded machine are few: each alpha is held and read back.
        for (double alpha : {0.25, 0.5, 0.75}) {
            list.native().setAlpha(alpha);
            Color expected{parentWhite.red + alpha * (full.red - parentWhite.red),
                           parentWhite.green + alpha * (full.green - parentWhite.green),
                           parentWhite.blue + alpha * (full.blue - parentWhite.blue), 1};
            EXPECT_TRUE(pumpUntil([&] { return near(rootPixel(x, y), expected, 0.03); }, 3))
                << "at alpha " << alpha << " the screen shows " << describe(rootPixel(x, y)) << ", not " << describe(expected);
        }
        list.native().setAlpha(1);
        key("Escape");
        center.releaseIdle();
        manager->kill(15);
        manager->wait();
        ASSERT_TRUE(pumpUntil([&] { return !backend->isCompositing(); }, 5));
    }
}

} // namespace
} // namespace ovra
