/*
 * Feeds pointer, key and wheel events straight into a view host, without a window, and checks
 * which actions run and how the tree and its pixels change. The virtual loop decides how long a
 * press lasts, when a tooltip appears and when a timeline ticks, so tests advance it between
 * events. Changes to state or to a scroll controller are followed by update, which rebuilds the
 * tree before anything is read back. Animated results are rendered at chosen times counted from a
 * media time taken just before the change.
 */
#include "ui/views/Alert.h"
#include "ui/views/State.h"
#include "ui/views/Node.h"
#include "ui/views/ViewHost.h"

#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/views/View.h"

#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>

#include <set>

using namespace ovra;

namespace {

struct InputTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }

    WindowEvent ev(WindowEvent::Type t, Point p, int button = 1)
    {
        WindowEvent e{t, p, {}, button, 0, {}, 0};
        return e;
    }
    // Time stops at the release, so each test sets the gap to the next click itself, as the
    // double-tap cases need.
    void click(ViewHost& h, Point p, int button = 1)
    {
        h.handle(ev(WindowEvent::Type::PointerDown, p, button));
        loop.advance(std::chrono::milliseconds(50));
        h.handle(ev(WindowEvent::Type::PointerUp, p, button));
    }
};

TEST_F(InputTests, TapsDoubleTapsAndLongPress)
{
    std::vector<std::string> log;
    ViewHost host([&] {
        return HStack(Spacing(0), {Rectangle(Color::black())
                                       .onTapGesture([&] { log.push_back("single"); })
                                       .frame(100, 100),
                                   Rectangle(Color::black())
                                       .onTapGesture([&] { log.push_back("double"); }, 2)
                                       .onLongPressGesture([&] { log.push_back("long"); })
                                       .frame(100, 100)});
    }, {200, 100});
    host.update();
    click(host, {50, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"single"}));
    log.clear();
    // One tap on the double-tap view does nothing; the second, soon after, fires.
    click(host, {150, 50});
    EXPECT_TRUE(log.empty());
    loop.advance(std::chrono::milliseconds(100));
    // This press comes 150 ms after the first one (50 held, 100 waited), close enough to make a
    // pair.
    click(host, {150, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"double"}));
    log.clear();
    // Too slow for a double tap.
    loop.advance(std::chrono::seconds(1));
    click(host, {150, 50});
    loop.advance(std::chrono::seconds(1));
    click(host, {150, 50});
    EXPECT_TRUE(log.empty());
    // Held long enough: a long press, and no tap on release.
    host.handle(ev(WindowEvent::Type::PointerDown, {150, 50}));
    // This press follows straight after the last click, yet the hold turns it into a long press
    // and its release completes no double tap.
    loop.advance(std::chrono::milliseconds(600));
    host.handle(ev(WindowEvent::Type::PointerUp, {150, 50}));
    EXPECT_EQ(log, (std::vector<std::string>{"long"}));
    log.clear();
    // Released outside the view: not a tap.
    host.handle(ev(WindowEvent::Type::PointerDown, {50, 50}));
    host.handle(ev(WindowEvent::Type::PointerUp, {150, 50}));
    EXPECT_TRUE(log.empty());
}

TEST_F(InputTests, DragReportsTranslationVelocityAndEnd)
{
    std::vector<DragValue> changes;
    std::optional<DragValue> end;
    int taps = 0;
    ViewHost host([&] {
        return Rectangle(Color::black())
            .onTapGesture([&] { ++taps; })
            .onDrag([&](const DragValue& d) { changes.push_back(d); }, [&](const DragValue& d) { end = d; })
            .frame(200, 200);
    }, {200, 200});
    host.update();
    host.handle(ev(WindowEvent::Type::PointerDown, {10, 10}));
    loop.advance(std::chrono::milliseconds(10));
    host.handle(ev(WindowEvent::Type::PointerMove, {12, 10})); // under the minimum distance
    EXPECT_TRUE(changes.empty());
    // x runs 20, 30, 40, 50, 60, so the translations from the press at 10 go from 10 to 50, with
    // one change per move.
    for (int i = 1; i <= 5; ++i) {
        loop.advance(std::chrono::milliseconds(10));
        host.handle(ev(WindowEvent::Type::PointerMove, {10.0 + 10 * i, 10}));
    }
    host.handle(ev(WindowEvent::Type::PointerUp, {60, 10}));
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes.back().translation, (Point{50, 0}));
    ASSERT_TRUE(end);
    // Averaged over the whole press the speed would be 50 points in 60 ms, about 833, which is
    // outside the tolerance; the later moves have to weigh more than the slow start.
    EXPECT_NEAR(end->velocity.x, 1000, 150); // 10 points every 10 ms
    EXPECT_GT(end->predictedEndTranslation.x, end->translation.x);
    EXPECT_EQ(taps, 0);
}

TEST_F(InputTests, HoverFocusKeysMenusAndHelp)
{
    std::vector<std::string> log;
    ViewHost host([&] {
        // Three rows, each 50 high: y = 25 hovers, 75 takes the keys and the menu, 125 hits the
        // disabled button.
        return VStack(Spacing(0),
                      {Rectangle(Color::black())
                           .onHover([&](bool in) { log.push_back(in ? "in" : "out"); })
                           .help("Tip")
                           .frame(100, 50),
                       Rectangle(Color::black())
                           .onKeyPress([&](const KeyPress& k) {
                               log.push_back("key " + k.text);
                               return true;
                           })
                           .focusable()
                           .contextMenu({{"Delete", [&] { log.push_back("delete"); }, true}})
                           .frame(100, 50),
                       Button("Off", [&] { log.push_back("disabled tapped"); }).disabled().frame(100, 50)});
    }, {100, 150});
    host.update();
    host.handle(ev(WindowEvent::Type::PointerMove, {50, 25}));
    EXPECT_FALSE(host.hasOverlay("help"));
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(host.hasOverlay("help"));
    host.handle(ev(WindowEvent::Type::PointerMove, {50, 75}));
    EXPECT_FALSE(host.hasOverlay("help"));
    // Keys go to the focused view, which a click focuses.
    WindowEvent key{WindowEvent::Type::KeyDown, {}, {}, 0, Qt::Key_A, "a", 0};
    // Nothing has focus yet, so this key must leave no entry; the single "key a" in the log comes
    // from the second send.
    host.handle(key);
    click(host, {50, 75});
    host.handle(key);
    // The context menu opens on a secondary click and runs the chosen item.
    click(host, {50, 75}, 2);
    ASSERT_TRUE(host.hasOverlay("menu"));
    // 10 right of and 10 below the click that opened the menu, which lands on its only item; the
    // "delete" entry in the final log confirms it.
    Node* item = host.hitTest({60, 85});
    ASSERT_TRUE(item);
    click(host, {60, 85});
    EXPECT_FALSE(host.hasOverlay("menu"));
    click(host, {50, 125});
    EXPECT_EQ(log, (std::vector<std::string>{"in", "out", "key a", "delete"}));
}

// Each copy of a Probe knows whether it still exists, so an action can tell whether the closure it
// runs in was destroyed under it (a crash only in some test orders otherwise).
class Probe {
public:
    Probe() { live().insert(this); }
    // Declaring a copy constructor leaves the class without an implicit move, so a move registers
    // its new address here too.
    Probe(const Probe&) { live().insert(this); }
    Probe& operator=(const Probe&) = default;
    ~Probe() { live().erase(this); }
    // Compares addresses only, so the answer turns on whether the destructor has erased this copy.
    bool alive() const { return live().count(this) != 0; }

private:
    static std::set<const Probe*>& live()
    {
        static std::set<const Probe*> copies;
        return copies;
    }
};

// Choosing a menu item or an alert button closes what holds it before the action runs: the action
// runs whole, as a copy, never inside the destroyed closure.
TEST_F(InputTests, MenuAndAlertActionsOutliveTheirClosingOverlay)
{
    std::vector<std::string> log;
    // The closure carries a Probe, and each copy of the closure has its own. The overlays hold
    // copies, so the local one staying alive can't hide a copy that was destroyed too early.
    auto action = [&log, probe = Probe()] { log.push_back(probe.alive() ? "ran" : "ran destroyed"); };
    ViewHost host([&] {
        return Rectangle(Color::black()).contextMenu({{"Delete", action, true}}).frame(200, 200);
    }, {200, 200});
    host.update();
    click(host, {20, 20}, 2);
    ASSERT_TRUE(host.hasOverlay("menu"));
    click(host, {30, 30});
    EXPECT_FALSE(host.hasOverlay("menu"));
    host.presentAlert({"Delete?", "", {{"Delete", ButtonRole::Default, action}}});
    host.update();
    // Return triggers the alert's default button, so this path needs no click position.
    WindowEvent ret{WindowEvent::Type::KeyDown, {}, {}, 0, Qt::Key_Return, {}, 0};
    host.handle(ret);
    EXPECT_FALSE(host.hasAlert());
    EXPECT_EQ(log, (std::vector<std::string>{"ran", "ran"}));
}

TEST_F(InputTests, ScrollViewTracksOffsetAndScrollsToIds)
{
    auto controller = std::make_shared<ScrollController>();
    std::vector<Point> offsets;
    controller->onOffsetChange = [&](Point p) { offsets.push_back(p); };
    int built = 0;
    ViewHost host([&] {
        // 1000 rows of 20 make 20000 without building them all, as the row height is given. The
        // 100-high viewport shows about five at a time.
        return ScrollView(LazyVStack(Spacing(0), 1000,
                                     [&](size_t i) {
                                         ++built;
                                         return Text("Row " + std::to_string(i)).frame({}, 20).id("row" + std::to_string(i));
                                     },
                                     20),
                          Axis::Vertical, controller);
    }, {200, 100});
    host.update();
    EXPECT_LT(built, 40); // only rows near the visible part
    EXPECT_EQ(controller->contentSize().height, 20000);
    // A wheel delta of -60 moves the offset by +60, which is three rows of 20.
    WindowEvent wheel{WindowEvent::Type::Scroll, {50, 50}, {0, -60}, 0, 0, {}, 0};
    host.handle(wheel);
    host.update();
    EXPECT_EQ(controller->offset(), (Point{0, 60}));
    // Row 3 is at the top now.
    EXPECT_EQ(host.frameOf("item:3")->y, 0);
    controller->scrollTo(Point{0, 1e9});
    host.update();
    EXPECT_EQ(controller->offset().y, 20000 - 100); // clamped
    EXPECT_TRUE(host.findById("item:999"));
    // Rows far from the visible part are let go, so row 0 has no node while the list is at its
    // bottom.
    EXPECT_FALSE(host.findById("item:0"));
    controller->scrollTo("item:500");
    host.update();
    EXPECT_EQ(controller->offset().y, 10000);
    EXPECT_FALSE(offsets.empty());
}

TEST_F(InputTests, TransitionsAndAnimatedChangesAtPumpedTimes)
{
    std::function<void(bool)> setShown;
    ViewHost host([&] {
        return Component("Card", [&](Scope& s) {
            auto shown = s.state(false);
            setShown = [shown](bool v) { shown.set(v); };
            return ZStack({Rectangle(Color::white()).frame(100, 100),
                           shown.get() ? Rectangle(Color::rgb(1, 0, 0)).frame(50, 50).transition(Transition::opacity())
                                       : EmptyView()});
        });
    }, {100, 100});
    host.update();
    double t0 = mediaTime();
    // The state changes inside withAnimation but is built by the update after it, so the animation
    // has to carry over to that build.
    withAnimation(ViewAnimation::linear(1), [&] { setShown(true); });
    host.update();
    // Captures t0 by reference, so setting t0 again below also moves the zero point of later
    // samples. Rendering at a given time leaves the loop where it is.
    auto at = [&](double t) { return host.renderImage(1, t0 + t).pixel(50, 50); };
    EXPECT_GT(at(0).green, 0.9); // not yet visible
    // Red at opacity a over white leaves green at 1 - a: 1 at the start, 0.5 halfway, 0 at the
    // end.
    EXPECT_NEAR(at(0.5).green, 0.5, 0.1); // half faded in
    EXPECT_LT(at(1.1).green, 0.05);
    // Removal animates out too, and the layer goes at the end.
    loop.advance(std::chrono::seconds(2));
    t0 = mediaTime();
    withAnimation(ViewAnimation::linear(1), [&] { setShown(false); });
    host.update();
    EXPECT_NEAR(at(0.5).green, 0.5, 0.1);
    EXPECT_GT(at(1.1).green, 0.9);
    // Without an animation the change is immediate.
    setShown(true);
    host.update();
    EXPECT_LT(at(0).green, 0.05);
}

// A host that goes while a removal still fades takes the fading layers with it: they wait for the
// fade's end only while something still draws them.
TEST_F(InputTests, AHostThatGoesMidRemovalLeavesNoLayerBehind)
{
    std::weak_ptr<Layer> fading;
    {
        bool shown = true;
        std::function<View()> root = [&] {
            return ZStack({Rectangle(Color::white()).frame(100, 100),
                           shown ? Rectangle(Color::rgb(1, 0, 0)).frame(50, 50).transition(Transition::opacity()).id("card")
                                 : EmptyView()});
        };
        ViewHost host(root, {100, 100});
        host.update();
        // The node with the id may have no layer of its own; a depth-first search then takes the
        // first one below it.
        std::function<LayerRef(const Node&)> layerOf = [&](const Node& n) -> LayerRef {
            if (n.layer)
                return n.layer;
            for (const auto& c : n.children)
                if (auto l = layerOf(*c))
                    return l;
            return nullptr;
        };
        Node* card = host.findById("card");
        ASSERT_TRUE(card);
        fading = layerOf(*card);
        ASSERT_FALSE(fading.expired());
        withAnimation(ViewAnimation::linear(1), [&] {
            shown = false;
            host.setRoot(root);
        });
        host.update();
        // 300 ms into a one-second fade: the card is gone from the root, but its layer still has
        // to be drawn.
        loop.advance(std::chrono::milliseconds(300));
        ASSERT_FALSE(fading.expired()) << "still fading while the host is there";
    }
    // The loop belongs to the fixture and outlives the host, so work left on it for the fade's end
    // must not keep the layer alive.
    EXPECT_TRUE(fading.expired()) << "the fading layer outlived its host";
}

TEST_F(InputTests, TimelinesFollowTheApplicationClock)
{
    std::vector<SystemTime> drawn;
    SystemTime from = loop.now();
    ViewHost host([&] {
        return TimelineView(TimelineSchedule::periodic(from, 1), [&](const TimelineContext& c) {
            drawn.push_back(c.date);
            return EmptyView();
        });
    });
    host.update();
    loop.advance(std::chrono::milliseconds(3500));
    // One body at install and one each at 1, 2 and 3 seconds; the next would come at 4, past the
    // 3.5 advanced.
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn.back(), from + std::chrono::seconds(3));
    std::vector<SystemTime> dates;
    ViewHost explicitHost([&] {
        return TimelineView(TimelineSchedule::explicitDates({from + std::chrono::seconds(10), from + std::chrono::seconds(20)}),
                            [&](const TimelineContext& c) {
                                dates.push_back(c.date);
                                return EmptyView();
                            });
    });
    // Installed at 3.5 seconds with 30 more to run, so both dates, 10 and 20, fall inside.
    explicitHost.update();
    loop.advance(std::chrono::seconds(30));
    EXPECT_EQ(dates.size(), 3u); // at install and at each date
}

} // namespace

namespace {

TEST_F(InputTests, AnimatedChangesMoveLayoutAndPerValueAnimations)
{
    std::function<void(bool)> setRight;
    double fade = 1;
    ViewHost host([&] {
        return Component("Slider", [&](Scope& s) {
            auto right = s.state(false);
            setRight = [right](bool v) { right.set(v); };
            // Red is 20 wide in a 100-wide row: it covers 0 to 20 at the start, 40 to 60 halfway
            // and 80 to 100 at the end, which the sampled x positions 10, 50 and 90 pick out.
            return VStack(Spacing(0),
                          {Rectangle(Color::rgb(1, 0, 0))
                               .frame(20, 20)
                               .frame(Frame::fill().align(right.get() ? Alignment::trailing() : Alignment::leading()))
                               .frame(100, 20),
                           Rectangle(Color::rgb(0, 0, 1))
                               .opacity(fade)
                               .animation(ViewAnimation::linear(1), std::to_string(fade))
                               .frame(100, 20)});
        });
    }, {100, 40});
    host.update();
    double t0 = mediaTime();
    withAnimation(ViewAnimation::linear(1), [&] { setRight(true); });
    host.update();
    auto redAt = [&](double t, int x) { return host.renderImage(1, t0 + t).pixel(x, 10).red; };
    EXPECT_GT(redAt(0, 10), 0.9);
    EXPECT_GT(redAt(0.5, 50), 0.9); // halfway across
    EXPECT_LT(redAt(0.5, 10), 0.1);
    EXPECT_GT(redAt(1.1, 90), 0.9);
    // A per-value animation runs when its value changes, without withAnimation.
    loop.advance(std::chrono::seconds(2));
    t0 = mediaTime();
    // Changed before the rebuild, because the body reads fade by reference then, and the string
    // made from it is the value the animation watches.
    fade = 0;
    setRight(true); // same position: only the fade changes
    host.update();
    auto blueAlpha = [&](double t) { return host.renderImage(1, t0 + t).pixel(50, 30).alpha; };
    EXPECT_GT(blueAlpha(0), 0.9);
    EXPECT_NEAR(blueAlpha(0.5), 0.5, 0.1);
    EXPECT_LT(blueAlpha(1.1), 0.05);
}

} // namespace
