/*
 * Sends pointer and key events to a ViewHost and checks which view takes them, in which
 * coordinates, and what is drawn or reported as a result. Trees are built by root closures that
 * read the test's locals by reference; a test changes a local, sets the root again and updates to
 * get the next layout. The fixture's virtual loop, installed as the main loop, runs queued
 * callbacks and the time between clicks. Later tests measure frames through preferences, which are
 * read after both an update and a run of the loop.
 */
#include "ui/views/Liveness.h"
#include "ui/views/Parts.h"
#include "ui/views/ScrollView.h"
#include "ui/views/State.h"
#include "ui/views/TextInput.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"

#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>

#include <numbers>

using namespace ovra;

namespace {

struct HitTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }

    void send(ViewHost& h, WindowEvent::Type t, Point p) { h.handle(WindowEvent{t, p, {}, 1, 0, {}, 0}); }
    // A whole press and release at one point. The loop advances in between, so work queued by the
    // press can run before the release arrives.
    void click(ViewHost& h, Point p)
    {
        send(h, WindowEvent::Type::PointerDown, p);
        loop.advance(std::chrono::milliseconds(50));
        send(h, WindowEvent::Type::PointerUp, p);
        loop.advance(std::chrono::seconds(1)); // no double taps between clicks
    }
    // Runs the loop after the key, so an action that is queued rather than called at once has
    // happened by the time the caller checks.
    void key(ViewHost& h, int k)
    {
        h.handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, k, {}, 0});
        loop.runUntilIdle();
    }
};

// A style whose face is a red capsule that takes clicks only on the capsule, and shrinks to 0.96
// while pressed with a press spring.
View capsuleFace(const ButtonConfiguration& c)
{
    // The same outline serves drawing and hit testing: both get the 200 × 80 rectangle, so a click
    // should land where the capsule is painted.
    auto capsule = [](Rect r) { return Path::capsule(r); };
    return c.label.frame(200, 80)
        .background(Capsule(c.enabled ? Color::rgb(1, 0, 0) : Color::rgb(0.5, 0.5, 0.5)))
        .contentShape(capsule)
        .scaleEffect(c.pressed ? 0.96 : 1)
        .animation(ViewAnimation::springy(Spring::withResponse(0.15, 1)), c.pressed ? "pressed" : "up");
}

} // namespace

TEST_F(HitTests, ACapsuleButtonTakesClicksOnlyWhereItIsDrawn)
{
    int taps = 0;
    ViewHost host([&] { return Button(EmptyView(), [&] { ++taps; }).buttonStyle(capsuleFace).id("b"); }, {300, 120});
    Image picture = host.renderImage();
    Rect f = *host.frameOf("b");
    // The fixed-size face is centred in the host: (300 − 200) / 2 = 50 and (120 − 80) / 2 = 20.
    ASSERT_EQ(f, (Rect{50, 20, 200, 80}));
    // Every 5 points over the frame, corners included: a click lands exactly where red is drawn
    // (points on the anti-aliased rim are left out).
    int hits = 0, misses = 0;
    // Samples 40 columns by 16 rows, 640 points less those on the rim. The picture was drawn at
    // one pixel per point, so the same numbers serve as pixel and as window position.
    for (double y = f.y + 2; y < f.maxY(); y += 5)
        for (double x = f.x + 2; x < f.maxX(); x += 5) {
            double alpha = picture.pixel(int(x), int(y)).alpha;
            if (alpha > 0.05 && alpha < 0.95)
                continue;
            // Comparing with the count before the click checks each point by itself: a stray tap
            // at one does not upset the points after it.
            int before = taps;
            click(host, {x + 0.5, y + 0.5}); // the pixel's centre
            bool drawn = alpha >= 0.95;
            EXPECT_EQ(taps - before, drawn ? 1 : 0) << "click at " << x << ", " << y;
            (drawn ? hits : misses)++;
        }
    // These lower bounds make sure both kinds of point were really tried; the loop alone would
    // also pass on an empty or fully red picture.
    EXPECT_GT(misses, 20); // the four corners outside the capsule
    EXPECT_GT(hits, 400);
}

TEST_F(HitTests, APressedButtonIsDrawnAt96PerCent)
{
    // Collects the configuration from each call of the style, so the last element is the state the
    // button was most recently built with.
    std::vector<ButtonConfiguration> seen;
    int taps = 0;
    ViewHost host([&] {
        return Button(EmptyView(), [&] { ++taps; })
            .buttonStyle([&](const ButtonConfiguration& c) {
                seen.push_back(c);
                return c.label.frame(200, 80)
                    .background(Rectangle(Color::rgb(1, 0, 0)))
                    .scaleEffect(c.pressed ? 0.96 : 1)
                    .animation(ViewAnimation::springy(Spring::withResponse(0.15, 1)), c.pressed ? "pressed" : "up");
            });
    }, {300, 120});
    host.update();
    // Width of red along the middle row.
    auto redWidth = [&](double t) {
        // Draws the view as it would look at time t, so the spring can be examined at a later
        // moment without waiting for it. Row 60 is the middle of the 120-point host, and one pixel
        // is one point.
        Image image = host.renderImage(1, t);
        int n = 0;
        for (int x = 0; x < 300; ++x)
            n += image.pixel(x, 60).red > 0.5 && image.pixel(x, 60).alpha > 0.5;
        return n;
    };
    EXPECT_EQ(redWidth(mediaTime()), 200);
    send(host, WindowEvent::Type::PointerDown, {150, 60});
    host.update();
    // Must stop the test here if it fails, as back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().pressed);
    // Taken after the update that starts the spring, so the offsets added to it fall after the
    // start.
    double pressedAt = mediaTime();
    int during = redWidth(pressedAt + 0.03);
    // The width runs from 200 to 200 × 0.96 = 192. After 0.03 s it must have left the first and
    // not yet reached the second; after 2 s a spring with a response of 0.15 s has come to rest.
    EXPECT_LT(during, 199); // the spring is on its way
    EXPECT_GT(during, 193);
    EXPECT_EQ(redWidth(pressedAt + 2), 192);
    // Dragged off the button it is no longer pressed; back on, pressed again; no tap yet.
    send(host, WindowEvent::Type::PointerMove, {290, 110});
    host.update();
    // The point 290, 110 lies outside the button's 50…250 × 20…100.
    EXPECT_FALSE(seen.back().pressed);
    send(host, WindowEvent::Type::PointerMove, {150, 60});
    host.update();
    EXPECT_TRUE(seen.back().pressed);
    EXPECT_EQ(taps, 0);
    send(host, WindowEvent::Type::PointerUp, {150, 60});
    host.update();
    // Leaving and coming back does not spoil the press: what counts is that the release happens
    // inside, and it counts once.
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(seen.back().pressed);
    EXPECT_EQ(redWidth(mediaTime() + 2), 200);
}

TEST_F(HitTests, StylesSeeTheRoleAndWhetherTheButtonIsEnabled)
{
    struct Case {
        ButtonRole role;
        bool disabled;
    } cases[] = {{ButtonRole::Normal, false}, {ButtonRole::Destructive, false}, {ButtonRole::Cancel, true}};
    for (auto c : cases) {
        std::optional<ButtonConfiguration> seen;
        ViewHost host([&] {
            // The style is applied outside the disabled modifier and must still learn the button's
            // state from it.
            return Button(Text("Remove"), [] {}, c.role).disabled(c.disabled).buttonStyle([&](const ButtonConfiguration& b) {
                seen = b;
                return b.label;
            });
        });
        host.update();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->role, c.role);
        EXPECT_EQ(seen->enabled, !c.disabled);
        EXPECT_FALSE(seen->pressed);
    }
}

TEST_F(HitTests, PointerInputFollowsEveryTransform)
{
    // A 100×100 tappable square at the top-left of a 400×400 page, with one effect either around
    // the tap (the view moves with its gesture) or inside it (the gesture's content moves).
    using Effect = std::function<View(View)>;
    // The square starts at 0…100 both ways. Offset, it covers 200…300 × 50…150. Doubled about its
    // centre it covers −50…150, and about the top leading corner 0…200. Halved about the bottom
    // trailing corner it covers 50…100. For the turned square a point is inside while its x and y
    // distances from the centre add up to less than 70.7: 50, 115 gives 65 and hits, 8, 8 gives 84
    // and misses.
    struct Case {
        const char* name;
        Effect effect;
        std::vector<Point> hits, misses;
    } cases[] = {
        {"offset", [](View v) { return v.offset(200, 50); }, {{210, 60}, {299, 149}}, {{50, 50}, {305, 60}}},
        {"scale about the centre", [](View v) { return v.scaleEffect(2); }, {{-40 + 50, 140}, {145, 145}}, {{155, 50}}},
        {"scale about the top leading corner", [](View v) { return v.scaleEffect(2, UnitPoint::topLeading()); },
         {{5, 5}, {195, 195}}, {{205, 100}}},
        {"scale about the bottom trailing corner", [](View v) { return v.scaleEffect(0.5, UnitPoint::bottomTrailing()); },
         {{60, 60}, {95, 95}}, {{40, 40}, {10, 90}}},
        // Turned by 45° about its centre (50, 50): a diamond reaching 70.7 points from the centre.
        {"rotation", [](View v) { return v.rotationEffect(std::numbers::pi / 4); }, {{50, 115}, {50, 50}}, {{8, 8}, {92, 8}}},
    };
    for (const auto& c : cases)
        for (bool outside : {true, false}) {
            int taps = 0;
            ViewHost host([&] {
                View square = Rectangle(Color::black()).frame(100, 100);
                // With the effect around the tap, the pointer has to be mapped back before it
                // reaches the gesture; with the effect inside, the gesture has to accept points
                // outside its own layout frame. Both must give the same answers.
                View tappable = outside ? c.effect(square.onTapGesture([&] { ++taps; }))
                                        : c.effect(square).onTapGesture([&] { ++taps; });
                // Pins the square's layout frame to the window's origin, so the points in the
                // table can be read as window points.
                return ZStack({tappable}, Alignment::topLeading()).frame(400, 400, Alignment::topLeading());
            }, {400, 400});
            host.update();
            for (Point p : c.hits) {
                int before = taps;
                click(host, p);
                EXPECT_EQ(taps, before + 1) << c.name << (outside ? " around" : " inside") << ": hit at " << p.x << ", " << p.y;
            }
            for (Point p : c.misses) {
                int before = taps;
                click(host, p);
                EXPECT_EQ(taps, before) << c.name << (outside ? " around" : " inside") << ": miss at " << p.x << ", " << p.y;
            }
        }
}

TEST_F(HitTests, AContentShapeLimitsEverythingInsideIt)
{
    int inner = 0, outer = 0;
    ViewHost host([&] {
        // Order matters here: the shape wraps the square, so it limits the inner gesture, while
        // the background is added after it and stays outside the limit. The circle has radius 50
        // about 50, 50, and 5, 5 is about 64 away.
        return ZStack({Rectangle(Color::black()).onTapGesture([&] { ++inner; })})
            .frame(100, 100)
            .contentShape([](Rect r) { return Path::ellipse(r); })
            .background(Rectangle(Color::white()).onTapGesture([&] { ++outer; }));
    }, {100, 100});
    host.update();
    click(host, {50, 50});
    EXPECT_EQ(inner, 1);
    // The corner lies outside the circle: the inner square doesn't take it, the background does.
    click(host, {5, 5});
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 1);
}

TEST_F(HitTests, SkippingSubtreesByExtentFindsWhatTheFullWalkFinds)
{
    // Each tree puts a tappable view outside its parent's frame; `beyond` is a point there.
    struct World {
        std::shared_ptr<ScrollController> scroll = std::make_shared<ScrollController>();
        // Read when the tree is built, so changing it takes effect with the next setRoot.
        double shift = 0;
    };
    auto target = [](double w, double h) { return Rectangle(Color::black()).frame(w, h).onTapGesture([] {}); };
    // Places a view's top left corner at x, y of a 300 × 200 page by padding it from the top and
    // the leading edge.
    auto at = [](View v, double x, double y) {
        return ZStack({v.padding(EdgeInsets{y, x, 0, 0})}, Alignment::topLeading()).frame(300, 200, Alignment::topLeading());
    };
    struct Case {
        const char* name;
        // Two worked rows: the 200 × 40 target in a 20 × 20 frame at 50, 50 is centred on 60, 60,
        // so it spans x −40…160 and takes 150, 60. The 40 × 40 one tripled about 120, 120 spans
        // 60…180 and takes 170, 170.
        std::function<View(World&)> tree;
        // Optional step after the first update, for trees that have to scroll or start an
        // animation before they are probed; an empty function means there is none.
        std::function<void(ViewHost&, World&, const std::function<View()>& root)> then;
        Point beyond;
    } cases[] = {
        {"wider than its frame", [&](World&) { return at(target(200, 40).frame(20, 20), 50, 50); }, {}, {150, 60}},
        {"offset", [&](World&) { return at(target(60, 60).offset(150, 90).frame(50, 50), 0, 0); }, {}, {180, 120}},
        {"scaled", [&](World&) { return at(target(40, 40).scaleEffect(3), 100, 100); }, {}, {170, 170}},
        {"turned", [&](World&) { return at(target(100, 20).rotationEffect(std::numbers::pi / 4), 100, 90); }, {},
         {180, 130}},
        {"shape beyond the frame",
         [&](World&) {
             // The shape grows the 20 × 20 square by 30 on each side, to 70…150, so 85, 85 is
             // outside the frame but inside the shape.
             View v = Rectangle(Color::black()).frame(20, 20)
                          .contentShape([](Rect r) { return Path::rect(r.insetBy(-30, -30)); })
                          .onTapGesture([] {});
             return at(v, 100, 100);
         },
         {}, {85, 85}},
        {"scrolled",
         [&](World& w) {
             Views rows;
             for (int i = 0; i < 10; ++i)
                 rows.push_back(target(300, 50));
             // The viewport covers y 25…175 and shows 150 of the rows' 500 points, so the rows
             // scrolled out of sight must not be found above or below it.
             return at(ScrollView(VStack(Spacing(0), rows), Axis::Vertical, w.scroll).frame(300, 150), 0, 25);
         },
         [](ViewHost& h, World& w, const std::function<View()>&) {
             w.scroll->scrollTo(Point{0, 120});
             h.update();
         },
         {150, 100}},
        {"moving",
         [&](World& w) { return at(target(50, 50).offset(w.shift, 0), 0, 0); },
         [](ViewHost& h, World& w, const std::function<View()>& root) {
             // A long animation: where it is on screen, not where it goes, takes the pointer.
             w.shift = 200;
             // Over 100 s the target has hardly left x 0…50 when it is probed, although its new
             // offset is already 200. A walk that used the end position would miss 25, 25.
             withAnimation(ViewAnimation::easeInOut(100), [&] { h.setRoot(root); });
             h.update();
         },
         {25, 25}},
        {"beside a moving sibling in the same layer",
         [&](World& w) { return at(VStack(Spacing(0), {target(50, 50).offset(200 - w.shift, 0), target(50, 50)}), 0, 0); },
         [](ViewHost& h, World& w, const std::function<View()>& root) {
             // On its way back into the stack's frame, still far outside it.
             w.shift = 200;
             // Here the offset runs from 200 back to 0, so the target is still near x 200…250 and
             // takes 225, 25. The sibling below it does not move, so an extent taken from the
             // resting layout alone would be too small.
             withAnimation(ViewAnimation::easeInOut(100), [&] { h.setRoot(root); });
             h.update();
         },
         {225, 25}},
    };
    for (auto& c : cases) {
        World world;
        std::function<View()> root = [&] { return c.tree(world); };
        ViewHost host(root, {300, 200});
        host.update();
        if (c.then)
            c.then(host, world, root);
        // Runs the same hit test with or without skipping. The switch is a free function and not a
        // setting of this host, so it is put back to true after each walk, or later hit tests
        // would run in the other mode.
        auto walk = [&](Point p, bool skipping) {
            setHitTestSkipsByExtent(skipping);
            Node* n = host.hitTest(p);
            setHitTestSkipsByExtent(true);
            return n;
        };
        // Needed beside the comparison below, which would also pass if both walks found nothing.
        EXPECT_NE(walk(c.beyond, true), nullptr) << c.name;
        int differ = 0;
        Point first;
        // Probes 65 × 45 points, from just outside the page on one side to just outside on the
        // other. The half-point start keeps them off whole-number edges, where either answer could
        // be right. The counter goes up only when the walks return different nodes, and the first
        // such point is kept for the message.
        for (double y = -10.5; y < 210; y += 5)
            for (double x = -10.5; x < 310; x += 5)
                if (walk({x, y}, true) != walk({x, y}, false) && differ++ == 0)
                    first = {x, y};
        EXPECT_EQ(differ, 0) << c.name << ", first at " << first.x << ", " << first.y;
    }
}

TEST_F(HitTests, AViewMovedInsidePlainContainersTakesThePointerWhereItNowIs)
{
    // Plain containers draw into the layer above them, so a move of one moves only the layers
    // inside it: the pointer must follow each, in window and local points alike.
    struct Case {
        const char* name;
        // Builds a tree around the target in which a larger shift pushes it to the right; with a
        // shift of 100 each of these moves it by 100.
        std::function<View(View target, double shift)> tree;
    } cases[] = {
        {"padding", [](View t, double s) { return VStack({t}).padding(EdgeInsets{s / 2, s, 0, 0}); }},
        {"sibling growing", [](View t, double s) { return HStack(Spacing(0), {ColorView(Color::clear()).frame(s + 1, 10), t}); }},
        {"frame alignment",
         [](View t, double s) { return ZStack({t}).frame(40 + s, 40, Alignment::trailing()).padding(EdgeInsets{s / 2, 0, 0, 0}); }},
        {"nested stacks",
         [](View t, double s) {
             return VStack(HAlign::Leading, {HStack({t}).padding(EdgeInsets{0, s / 2, 0, 0})}).padding(EdgeInsets{s / 2, s / 2, 0, 0});
         }},
    };
    for (auto& c : cases) {
        double shift = 0;
        int taps = 0;
        std::vector<std::optional<Point>> local;
        std::function<View()> root = [&] {
            View target = Rectangle(Color::black())
                              .frame(40, 40)
                              .onTapGesture([&] { ++taps; })
                              .onContinuousHover([&](std::optional<Point> p) { local.push_back(p); });
            return ZStack({c.tree(target, shift)}, Alignment::topLeading()).frame(300, 200, Alignment::topLeading());
        };
        ViewHost host(root, {300, 200});
        host.update();
        // Where the target lies: found by its hover, from the top left, every 4 points.
        auto find = [&]() -> std::optional<Point> {
            // Clearing the list and sending an exit after each move makes every probe a fresh
            // entry, so the first report belongs to that probe. Window point minus local point
            // gives the target's top left corner: a report of 2, 2 at 102, 52 would place it at
            // 100, 50. Steps of 4 cannot jump over a target 40 wide.
            for (double y = 0.5; y < 200; y += 4)
                for (double x = 0.5; x < 300; x += 4) {
                    local.clear();
                    send(host, WindowEvent::Type::PointerMove, {x, y});
                    send(host, WindowEvent::Type::PointerExit, {});
                    if (!local.empty() && local[0])
                        return Point{x - local[0]->x, y - local[0]->y};
                }
            return std::nullopt;
        };
        auto before = find();
        ASSERT_TRUE(before) << c.name;
        shift = 100;
        host.setRoot(root);
        host.update();
        auto after = find();
        ASSERT_TRUE(after) << c.name;
        // More than the target's width of 40, so its old and new places do not overlap and the
        // checks at their centres can tell them apart.
        EXPECT_GT(after->x - before->x, 40) << c.name << ": the target moved right";
        // And it is drawn there, not where it was.
        Image picture = host.renderImage();
        EXPECT_EQ(picture.pixel(int(after->x) + 20, int(after->y) + 20).alpha, 1) << c.name;
        EXPECT_EQ(picture.pixel(int(before->x) + 20, int(before->y) + 20).alpha, 0) << c.name;
        click(host, {before->x + 20, before->y + 20});
        EXPECT_EQ(taps, 0) << c.name << ": nothing is left where it was";
        click(host, {after->x + 20, after->y + 20});
        EXPECT_EQ(taps, 1) << c.name;
        local.clear();
        // 10 across and 30 down from the corner just found, two different numbers, so swapped axes
        // would show.
        send(host, WindowEvent::Type::PointerMove, {after->x + 10, after->y + 30});
        ASSERT_FALSE(local.empty()) << c.name;
        EXPECT_EQ(local[0], (Point{10, 30})) << c.name;
        // The target's frame, as the layers have it, is where the pointer finds it.
        EXPECT_NE(host.hitTest({after->x + 39.5, after->y + 39.5}), nullptr) << c.name;
        // Half a point beyond the right edge, where the point half a point inside it has just been
        // found.
        EXPECT_EQ(host.hitTest({after->x + 40.5, after->y + 20}), nullptr) << c.name;
    }
}

TEST_F(HitTests, ButtonsInsideIsolatedHostsTakeClicksKeysAndHover)
{
    int joins = 0, dismissals = 0;
    std::vector<bool> hovers;
    ViewHost host([&] {
        return IsolatedHost("card", [&] {
                   return VStack(Spacing(0), {Button(Text("Join").frame(100, 40), [&] { ++joins; }, ButtonRole::Default)
                                                  .onHover([&](bool h) { hovers.push_back(h); }),
                                              Button(Text("Dismiss").frame(100, 40), [&] { ++dismissals; },
                                                     ButtonRole::Cancel)});
               })
            .frame(100, 80)
            .offset(100, 0);
    }, {400, 300});
    host.update();
    loop.runUntilIdle();
    // The card sits at (250, 110)…(350, 190) of the window: 400×300 centres the 100×80 frame, then
    // the offset moves it 100 to the right.
    click(host, {300, 130});
    EXPECT_EQ(joins, 1);
    // Join fills y 110…150 of the window and Dismiss 150…190, so 170 falls in the lower button.
    click(host, {300, 170});
    EXPECT_EQ(dismissals, 1);
    click(host, {200, 130}); // where the card would be without its offset (and no focus after)
    EXPECT_EQ(joins, 1);
    send(host, WindowEvent::Type::PointerMove, {300, 130});
    send(host, WindowEvent::Type::PointerMove, {300, 170});
    // Clicks send no move events, so the list holds just these two moves: onto Join, then down to
    // Dismiss, which leaves Join.
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    // Neither button has focus; the keys have to find them through their roles, across the border
    // of the isolated host.
    key(host, Qt::Key_Return);
    key(host, Qt::Key_Escape);
    EXPECT_EQ(joins, 2);
    EXPECT_EQ(dismissals, 2);
}

TEST_F(HitTests, ReturnAndEscapePressTheDefaultAndCancelButtons)
{
    std::vector<std::string> log;
    bool addDisabled = false;
    bool fieldSubmits = false;
    std::string text;
    auto root = [&] {
        Binding<std::string> binding{[&] { return text; }, [&](std::string t) { text = std::move(t); }};
        // Left empty unless the flag is set: an empty function is how the field is told it has no
        // submit action.
        std::function<void()> submit;
        if (fieldSubmits)
            submit = [&] { log.push_back("submit"); };
        return VStack({TextField("Title", binding, submit).frame(200, 24).id("field"),
                       HStack({Button("Cancel", [&] { log.push_back("cancel"); }, ButtonRole::Cancel),
                               Button("Add", [&] { log.push_back("add"); }, ButtonRole::Default).disabled(addDisabled)})});
    };
    ViewHost host(root, {400, 200});
    host.update();
    // Nothing is focused yet, so both keys go straight to the buttons with the matching roles.
    key(host, Qt::Key_Return);
    key(host, Qt::Key_Escape);
    EXPECT_EQ(log, (std::vector<std::string>{"add", "cancel"}));
    // A focused field without a submit action passes Return on; with one, it takes it.
    click(host, host.frameOf("field")->center());
    key(host, Qt::Key_Return);
    fieldSubmits = true;
    // There is no second click after this, so the field, found again under its id, must keep its
    // focus through the new root for the next Return to reach submit.
    host.setRoot(root);
    host.update();
    key(host, Qt::Key_Return);
    // A disabled default button is not pressed.
    addDisabled = true;
    fieldSubmits = false;
    host.setRoot(root);
    host.update();
    key(host, Qt::Key_Return);
    // The second add came through the focused field without a submit action; the last Return, with
    // the default button disabled, adds nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"add", "cancel", "add", "submit"}));
}

TEST_F(HitTests, HoverReportsThePointersPositionInAnySpace)
{
    std::vector<std::optional<Point>> local, card;
    std::vector<std::string> hovers;
    ViewHost host([&] {
        // Both position reports are attached inside the scale, so one gives points before doubling
        // while the other, measured in the card, gives points after it.
        View dot = Rectangle(Color::black())
                       .frame(40, 40)
                       .onContinuousHover([&](std::optional<Point> p) { local.push_back(p); })
                       .onContinuousHover([&](std::optional<Point> p) { card.push_back(p); },
                                          CoordinateSpace::named("card"))
                       .onHover([&](bool h) { hovers.push_back(h ? "dot in" : "dot out"); })
                       .scaleEffect(2, UnitPoint::topLeading())
                       .padding(EdgeInsets{10, 20, 0, 0});
        return VStack(HAlign::Leading, {dot})
            .frame(200, 200, Alignment::topLeading())
            .onHover([&](bool h) { hovers.push_back(h ? "card in" : "card out"); })
            .coordinateSpace("card")
            .offset(50, 0);
    }, {300, 200});
    host.update();
    // The card spans x 100…300 (centred 200 wide, then moved 50); the dot, doubled, 120…200 by 10…90.
    send(host, WindowEvent::Type::PointerMove, {130, 30});
    send(host, WindowEvent::Type::PointerMove, {190, 80});
    send(host, WindowEvent::Type::PointerMove, {250, 80}); // on the card, off the dot
    send(host, WindowEvent::Type::PointerExit, {});
    // One report on entering, one for the move inside and an empty one on leaving. The final exit
    // adds none, because the pointer had already left the dot.
    ASSERT_EQ(local.size(), 3u);
    // From the window: (130 − 120) / 2 = 5 and (30 − 10) / 2 = 10.
    EXPECT_EQ(local[0], (Point{5, 10})); // in the dot's own, unscaled points
    EXPECT_EQ(local[1], (Point{35, 35}));
    EXPECT_FALSE(local[2]);
    ASSERT_EQ(card.size(), 3u);
    // In the card's space only its origin at x 100 is taken off, so 130, 30 becomes 30, 30 and the
    // doubling stays in.
    EXPECT_EQ(card[0], (Point{30, 30}));
    EXPECT_EQ(card[1], (Point{90, 80}));
    // An outer view keeps its hover while the pointer is over one inside it.
    EXPECT_EQ(hovers, (std::vector<std::string>{"card in", "dot in", "dot out", "card out"}));
}

TEST_F(HitTests, CustomControlsAreToldWhenTheyArePressed)
{
    std::vector<bool> pressing;
    ViewHost host([&] {
        return Rectangle(Color::black()).frame(100, 100).onPressingChange([&](bool p) { pressing.push_back(p); });
    }, {100, 100});
    host.update();
    send(host, WindowEvent::Type::PointerDown, {50, 50});
    send(host, WindowEvent::Type::PointerMove, {52, 52});
    send(host, WindowEvent::Type::PointerMove, {150, 50});
    send(host, WindowEvent::Type::PointerMove, {50, 50});
    send(host, WindowEvent::Type::PointerUp, {50, 50});
    // The small move to 52, 52 changes nothing and reports nothing. Leaving the square reports
    // false, coming back true, and the release false.
    EXPECT_EQ(pressing, (std::vector<bool>{true, false, true, false}));
}

TEST_F(HitTests, TheCursorFollowsTheViewsUnderThePointer)
{
    std::string text;
    ViewHost host([&] {
        return VStack(Spacing(0), {TextField("Name", {[&] { return text; }, [&](std::string t) { text = t; }}).frame(200, 40),
                                   Rectangle(Color::black()).frame(200, 40).cursor(CursorShape::PointingHand),
                                   Rectangle(Color::black()).frame(200, 40)});
    }, {200, 120});
    host.update();
    struct Case {
        double y;
        // Each view is a band 40 points high, probed at its middle. The text field comes round
        // again at the end to show that its cursor returns after the arrow.
        CursorShape shape;
    } cases[] = {{20, CursorShape::IBeam}, {60, CursorShape::PointingHand}, {100, CursorShape::Arrow}, {20, CursorShape::IBeam}};
    for (auto c : cases) {
        send(host, WindowEvent::Type::PointerMove, {100, c.y});
        EXPECT_EQ(host.cursor(), c.shape) << "at y " << c.y;
    }
    send(host, WindowEvent::Type::PointerExit, {});
    // The last probe left the I-beam showing, so the arrow here has to come from the exit.
    EXPECT_EQ(host.cursor(), CursorShape::Arrow);
}

// A frame measured in a space outside a scroll view follows the scroll: each scroll reports it
// anew, and updates that change nothing (an event's, another at rest) report nothing.
TEST_F(HitTests, FramesInASpaceOutsideAScrollViewFollowItsOffset)
{
    std::vector<Rect> seen;
    auto controller = std::make_shared<ScrollController>();
    ViewHost host([&] {
        Views rows;
        for (int i = 0; i < 20; ++i) {
            View row = Rectangle(Color::black()).frame(100, 40);
            // Five rows of 40 lie above this one, so its top is at 200 in the content, just past
            // the bottom of the 200-point viewport. It must report its frame all the same.
            rows.push_back(i == 5 ? row.framePreference("row", CoordinateSpace::named("outer")) : row);
        }
        return ScrollView(VStack(Spacing(0), HAlign::Leading, std::move(rows)), Axis::Vertical, controller)
            .frame(100, 200)
            .coordinateSpace("outer")
            .onPreferenceChange("row", [&](const std::vector<std::any>& v) {
                for (auto& a : v)
                    seen.push_back(std::any_cast<Rect>(a));
            });
    }, {100, 200});
    host.update();
    loop.runUntilIdle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), (Rect{0, 200, 100, 40}));
    // Scrolling moves the row up by the offset: 200 − 30 = 170, then 124.5, then 190 on the way
    // back.
    for (double offset : {30.0, 75.5, 10.0}) {
        SCOPED_TRACE(offset);
        controller->scrollTo(Point{0, offset});
        host.update();
        loop.runUntilIdle();
        EXPECT_EQ(seen.back(), (Rect{0, 200 - offset, 100, 40}));
        // Counted after the scroll's own report, so a further one can only come from the pointer
        // move and the update that follow.
        std::size_t reports = seen.size();
        send(host, WindowEvent::Type::PointerMove, {50, 100});
        host.update();
        loop.runUntilIdle();
        EXPECT_EQ(seen.size(), reports);
    }
}

// Frames measured in a space, kept in a subtree that holds still, follow what moves it: a reader
// outside the subtree and one inside it each see the move, and a change inside; a change elsewhere
// reports nothing.
TEST_F(HitTests, KeptFramesInASpaceFollowMovesAroundThem)
{
    // Filled in when the components are first built, so they can be called only after the host's
    // first update. Each holds a handle to its component's state, which lets a step change one
    // component without setting a new root.
    std::function<void(double)> pushWidth, markerWidth;
    std::function<void()> repaint;
    std::vector<Rect> inner, outer;
    ViewHost host([&] {
        View pusher = Component("Pusher", [&](Scope& s) {
            auto w = s.state(30.0);
            pushWidth = [w](double v) { w.set(v); };
            return Rectangle(Color::black()).frame(w.get(), 40);
        });
        View card = Component("Card", [&](Scope& s) {
            auto w = s.state(20.0);
            markerWidth = [w](double v) { w.set(v); };
            // This frame is read right here, inside the card, while the far one below goes up to
            // the reader on the outermost stack. A move of the card has to reach both.
            View marker = Rectangle(Color::black())
                              .frame(w.get(), 20)
                              .framePreference("inner", CoordinateSpace::named("outer"))
                              .onPreferenceChange("inner", [&](const std::vector<std::any>& v) {
                                  for (auto& a : v)
                                      inner.push_back(std::any_cast<Rect>(a));
                              });
            View far = Rectangle(Color::black()).frame(30, 20).framePreference("far", CoordinateSpace::named("outer"));
            return VStack(Spacing(0), HAlign::Leading, {marker, far});
        });
        View other = Component("Other", [&](Scope& s) {
            auto red = s.state(false);
            repaint = [red] { red.set(!red.get()); };
            return Rectangle(red.get() ? Color::rgb(1, 0, 0) : Color::black()).frame(10, 10);
        });
        // The 10-point square and the padding of 5 put the card's top at 15, and its left edge is
        // 5 plus the pusher's width: 35 at first, 75 with 70, 15 with 10. The second view sits 20
        // lower, at 35.
        return VStack(Spacing(0), HAlign::Leading, {other, HStack(Spacing(0), {pusher, card}).padding(5)})
            .frame(300, 200, Alignment::topLeading())
            .coordinateSpace("outer")
            .onPreferenceChange("far", [&](const std::vector<std::any>& v) {
                for (auto& a : v)
                    outer.push_back(std::any_cast<Rect>(a));
            });
    }, {300, 200});
    host.update();
    loop.runUntilIdle();
    struct Step {
        const char* name;
        std::function<void()> change;
        Rect inner, outer;
        // A move of the card adds two, one for each reader. Widening the marker adds one: the view
        // below it is aligned to the leading edge and stays put. The repaint adds none.
        std::size_t reports; // by the two readers, so far
    };
    const Step steps[] = {
        {"as built", [] {}, {35, 15, 20, 20}, {35, 35, 30, 20}, 2},
        {"moved by a wider sibling", [&] { pushWidth(70); }, {75, 15, 20, 20}, {75, 35, 30, 20}, 4},
        {"a change elsewhere", [&] { repaint(); }, {75, 15, 20, 20}, {75, 35, 30, 20}, 4},
        {"a change inside", [&] { markerWidth(50); }, {75, 15, 50, 20}, {75, 35, 30, 20}, 5},
        {"moved back", [&] { pushWidth(10); }, {15, 15, 50, 20}, {15, 35, 30, 20}, 7},
    };
    for (const Step& step : steps) {
        step.change();
        // The first round carries the change through; the second is at rest and must add no
        // report, as the total is compared after both.
        for (int i = 0; i < 2; ++i) {
            host.update();
            loop.runUntilIdle();
        }
        // Guards the back() calls that follow, which need at least one report in each list.
        ASSERT_FALSE(inner.empty() || outer.empty()) << step.name;
        EXPECT_EQ(inner.back(), step.inner) << step.name;
        EXPECT_EQ(outer.back(), step.outer) << step.name;
        EXPECT_EQ(inner.size() + outer.size(), step.reports) << step.name;
    }
}

TEST_F(HitTests, FramePreferencesFollowTransformsAndNamedSpaces)
{
    std::vector<Rect> seenByRoot, inCard;
    ViewHost host([&] {
        // One marker publishes the same frame twice, once with no space named and once in the
        // card's, so the two results differ only by where they are measured from.
        View marker = Rectangle(Color::black()).frame(20, 10);
        return VStack(Spacing(0), HAlign::Leading,
                      {Rectangle(Color::black()).frame(100, 30),
                       VStack({marker.framePreference("plain").framePreference("card", CoordinateSpace::named("card"))})
                           .scaleEffect(2, UnitPoint::topLeading())
                           .offset(5, 0)
                           .coordinateSpace("card")})
            .frame(300, 200, Alignment::topLeading())
            .onPreferenceChange("plain", [&](const std::vector<std::any>& v) {
                for (auto& a : v)
                    seenByRoot.push_back(std::any_cast<Rect>(a));
            })
            .onPreferenceChange("card", [&](const std::vector<std::any>& v) {
                for (auto& a : v)
                    inCard.push_back(std::any_cast<Rect>(a));
            });
    }, {300, 200});
    host.update();
    // The preference callbacks are waited for on the loop, as after other updates, before their
    // lists are read.
    loop.runUntilIdle();
    ASSERT_EQ(seenByRoot.size(), 1u);
    // Below the 30-point bar, doubled about the card's top-leading corner, then 5 to the right.
    EXPECT_EQ(seenByRoot[0], (Rect{5, 30, 40, 20}));
    ASSERT_EQ(inCard.size(), 1u);
    // Within the card's space the offset of 5 and the doubling to 40 × 20 still count, but the
    // 30-point bar above the card does not.
    EXPECT_EQ(inCard[0], (Rect{5, 0, 40, 20})); // the space is declared outside the offset
}
