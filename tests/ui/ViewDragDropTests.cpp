/*
 * Drives complete view trees through a ViewHost with synthetic pointer and key events, then checks
 * rendered pixels, overlay state and the order of logged callbacks. Each test builds its host,
 * calls update() so that layout and handlers exist, and only then sends input or changes state.
 * The fixture's virtual loop stands in as the main loop throughout, so time passes only where a
 * test advances it or asks for a frame at a later timestamp. Callbacks write into locals captured
 * by reference, which are declared before the host and so outlive it.
 */
#include "ui/views/State.h"
#include "support/AccessibilityTree.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/views/Alert.h"

#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>

using namespace ovra;

namespace {

struct DragDropTests : ::testing::Test {
    VirtualLoop loop;
    // The main loop holds a raw pointer to this fixture's member, so TearDown must clear it before
    // the member is destroyed.
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    void send(ViewHost& h, WindowEvent::Type t, Point p, int key = 0) { h.handle(WindowEvent{t, p, {}, 1, key, {}, 0}); }
    // After the release, virtual time moves on a second, so timers of up to that length started by
    // the click are due before the next step.
    void click(ViewHost& h, Point p)
    {
        send(h, WindowEvent::Type::PointerDown, p);
        send(h, WindowEvent::Type::PointerUp, p);
        loop.advance(std::chrono::seconds(1));
    }
};

// Callers check the result for null and keep the vector in a named variable for as long as they
// use the pointer.
const AccessibilityElement* findElement(const std::vector<AccessibilityElement>& es, const std::string& label)
{
    return ovra::testing::findLabelled(es, label);
}

} // namespace

// A segmented control's thumb: one element shared by the segments, drawn behind the selected one.
TEST_F(DragDropTests, AMatchedThumbMovesFromTheOldSegmentToTheNew)
{
    // Assigned while the component's body runs, so the first host.update() has to come before any
    // call; calling it empty would throw.
    std::function<void(int)> select;
    ViewHost host([&] {
        return Component("Segmented", [&](Scope& s) {
            auto selected = s.state(0);
            select = [selected](int i) { selected.set(i); };
            Views segments;
            // Widths of 100, 100 and 60 fill the 260-wide host exactly, which puts the segment
            // centres at x = 50, 150 and 230.
            for (int i = 0; i < 3; ++i)
                segments.push_back(Text("").frame(i == 2 ? 60 : 100, 40)
                                       .background(*selected == i ? Capsule(Color::rgb(1, 0, 0)).matchedGeometry("thumb", "seg")
                                                                   : EmptyView()));
            return HStack(Spacing(0), segments);
        });
    }, {260, 40});
    host.update();
    double t0 = mediaTime();
    withAnimation(ViewAnimation::linear(1), [&] { select(2); });
    host.update();
    auto red = [&](double t, int x) { return host.renderImage(1, t0 + t).pixel(x, 20).red > 0.5; };
    EXPECT_TRUE(red(0, 50)) << "it starts on the old segment";
    EXPECT_FALSE(red(0, 230));
    // Half way its centre is at (50 + 230) / 2 = 140 and its width (100 + 60) / 2 = 80.
    EXPECT_TRUE(red(0.5, 140));
    // At this moment the thumb spans 100 to 180, so neither the old centre nor the new one is
    // covered.
    EXPECT_FALSE(red(0.5, 50));
    EXPECT_FALSE(red(0.5, 230 - 0));
    EXPECT_TRUE(red(1.1, 230));
    EXPECT_FALSE(red(1.1, 140));
    // Without an animation it is there at once.
    loop.advance(std::chrono::seconds(2));
    select(0);
    host.update();
    EXPECT_TRUE(host.renderImage(1, mediaTime()).pixel(50, 20).red > 0.5);
}

TEST_F(DragDropTests, DraggedPayloadsReachTheDestinationUnderTheRelease)
{
    std::vector<std::string> log;
    int taps = 0;
    // The offset comes last, so the tap and drag areas move with the card: "a" covers y 0 to 40
    // and "b" covers y 60 to 100.
    auto card = [&](const std::string& id, double y) {
        return Rectangle(Color::rgb(0, 0, 1)).frame(80, 40).onTapGesture([&] { ++taps; }).draggable(id).offset(0, y);
    };
    ViewHost host([&] {
        return ZStack({card("a", 0), card("b", 60),
                       Rectangle(Color::rgb(0, 1, 0))
                           .frame(100, 100)
                           .dropDestination(
                               [&](const std::vector<std::string>& p, Point at) {
                                   // The point arrives in the destination's own coordinates: a
                                   // release at (230, 30) less the offset of (200, 0) is logged as
                                   // 30,30.
                                   log.push_back("drop " + p.at(0) + " at " + std::to_string(int(at.x)) + "," +
                                                 std::to_string(int(at.y)));
                                   return p.at(0) != "b";
                               },
                               [&](bool on) { log.push_back(on ? "over" : "left"); })
                           .offset(200, 0)},
                      Alignment::topLeading())
            .frame(320, 120, Alignment::topLeading());
    }, {320, 120});
    host.update();
    using T = WindowEvent::Type;
    // A click is still a tap.
    click(host, {40, 20});
    EXPECT_EQ(taps, 1);
    // Dragged onto the destination: the picture follows, the destination lights up and takes it.
    send(host, T::PointerDown, {40, 20});
    // Six points of travel are already enough to turn the press into a drag and put up its
    // overlay.
    send(host, T::PointerMove, {46, 20});
    EXPECT_TRUE(host.hasOverlay("drag"));
    send(host, T::PointerMove, {150, 20});
    send(host, T::PointerMove, {230, 30});
    // The card was gripped at (40, 20), so with the pointer at (230, 30) its picture covers x 190
    // to 270 and y 10 to 50. Without it, the sampled pixel would show the green destination.
    Image carried = host.renderImage(1, mediaTime());
    EXPECT_GT(carried.pixel(225, 25).blue, 0.5) << "the card's picture is under the pointer";
    send(host, T::PointerUp, {230, 30});
    EXPECT_FALSE(host.hasOverlay("drag"));
    // The destination is told the drag has left before it receives the drop, so highlighting is
    // already off when the drop handler runs.
    EXPECT_EQ(log, (std::vector<std::string>{"over", "left", "drop a at 30,30"}));
    EXPECT_EQ(taps, 1) << "a drag is no tap";
    // Released elsewhere, or Escape: nothing is dropped.
    log.clear();
    send(host, T::PointerDown, {40, 80});
    send(host, T::PointerMove, {250, 50});
    // Escape ends the drag over the destination, which logs "left"; the release that follows must
    // then add nothing.
    send(host, T::KeyDown, {}, Qt::Key_Escape);
    send(host, T::PointerUp, {250, 50});
    send(host, T::PointerDown, {40, 80});
    // This path stays left of x = 200, where the destination begins, so it logs neither "over" nor
    // "left".
    send(host, T::PointerMove, {150, 110});
    send(host, T::PointerUp, {150, 110});
    EXPECT_EQ(log, (std::vector<std::string>{"over", "left"}));
}

TEST_F(DragDropTests, AnAlertIsModalAndAnswersReturnAndEscape)
{
    std::vector<std::string> log;
    ViewHost host([&] { return Button("Behind", [&] { log.push_back("behind"); }).frame(400, 300); }, {400, 300});
    host.update();
    auto offer = [&] {
        host.presentAlert({"Add the theme \u201cDusk\u201d?",
                           "It goes into Mine in Appearance, where you can change or delete it.",
                           {{"Add and use", ButtonRole::Default, [&] { log.push_back("add and use"); }},
                            {"Add", ButtonRole::Normal, [&] { log.push_back("add"); }},
                            {"Cancel", ButtonRole::Cancel, [&] { log.push_back("cancel"); }}}});
        // Updating here builds the alert before the next event or accessibility query reaches it.
        host.update();
    };
    offer();
    host.writePng("/tmp/viewsa-alert.png", 2);
    click(host, {10, 10}); // beside the card: taken by the alert
    click(host, {200, 150}); // the button behind the card's middle: still the alert's
    EXPECT_TRUE(host.hasAlert());
    // Return runs the Default button's action and Escape the Cancel button's, and both dismiss the
    // alert, so it can be offered again.
    send(host, WindowEvent::Type::KeyDown, {}, Qt::Key_Return);
    EXPECT_FALSE(host.hasAlert());
    offer();
    send(host, WindowEvent::Type::KeyDown, {}, Qt::Key_Escape);
    offer();
    std::vector<AccessibilityElement> tree = host.overlayHost("alert")->accessibilityTree();
    const AccessibilityElement* add = findElement(tree, "Add");
    ASSERT_TRUE(add);
    // The frame comes from the overlay's host but is clicked through the main one, which works
    // because the two share coordinates here.
    click(host, add->frame.center());
    EXPECT_FALSE(host.hasAlert());
    click(host, {200, 150}); // the button behind, once the alert is gone
    // "behind" appears once and last, which proves that the two earlier clicks beside and on the
    // card never reached the button.
    EXPECT_EQ(log, (std::vector<std::string>{"add and use", "cancel", "add", "behind"}));
}
