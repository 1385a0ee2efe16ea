/*
 * Feeds a ViewHost hand-made window events while a virtual main loop supplies the time, and
 * compares what the callbacks logged with the expected order. The first test runs a table of
 * press, wait, move and release steps through a long press that becomes a drag, with a button
 * underneath competing for the same pointer. The second follows a plain object's change reports
 * into view rebuilds, including reports sent from another thread and the end of the subscription
 * when the view goes.
 */
#include "ui/views/Component.h"
#include "ui/views/State.h"
#include "ui/views/ViewHost.h"

#include "platform/Signal.h"
#include "platform/VirtualLoop.h"
#include "ui/views/View.h"

#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>

#include <thread>

using namespace ovra;

namespace {

struct GestureTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

std::string describe(const std::optional<DragValue>& v)
{
    // Coordinates are cut to whole numbers, so the steps use whole points to keep the log exact.
    if (!v)
        return "none";
    return std::to_string(int(v->translation.x)) + "," + std::to_string(int(v->translation.y)) + " at " +
           std::to_string(int(v->location.x)) + "," + std::to_string(int(v->location.y));
}

} // namespace

// A widget with a button inside, lifted by a long press (0.45 s, 6 points) that turns into a drag.
TEST_F(GestureTests, ALongPressTurnsIntoADragAlongsideTheButtonsInside)
{
    enum Op { Down, Up, Move, Wait, Escape, Remove };
    struct Step {
        Op op;
        Point at = {};
        double seconds = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const Point button{100, 100}; // the button fills 60…140 × 80…120 of a 200 × 200 widget at 0,0
    // Translation counts from the press, not from where the lift began: pressed at 100,100 and
    // moved to 130,120 gives 30,20. The waits of 0.5 s outlast the 0.45 s press and 0.1 s does
    // not; a move of 10 points breaks the 6-point slop and one of 4 stays inside it. Once lifted,
    // the button's tap must be missing from the log.
    std::vector<Case> cases = {
        {"a click presses the button only", {{Down, button}, {Wait, {}, 0.1}, {Up, button}}, {"tap"}},
        {"held, moved and released: the drag reports in window points",
         {{Down, button}, {Wait, {}, 0.5}, {Move, {110, 100}}, {Move, {130, 120}}, {Up, {130, 120}}},
         {"began", "changed 10,0 at 110,100", "changed 30,20 at 130,120", "ended 30,20 at 130,120"}},
        {"held and released in place: an end without a value, and no tap",
         {{Down, button}, {Wait, {}, 0.5}, {Up, button}},
         {"began", "ended none"}},
        {"moving past the slop before the press succeeds: no lift, the button takes its release",
         {{Down, button}, {Move, {110, 100}}, {Wait, {}, 0.5}, {Up, {110, 100}}},
         {"tap"}},
        {"small moves inside the slop still lift it",
         {{Down, button}, {Move, {104, 100}}, {Wait, {}, 0.5}, {Up, {104, 100}}},
         {"began", "ended 4,0 at 104,100"}},
        {"Escape cancels the drag with its last value",
         {{Down, button}, {Wait, {}, 0.5}, {Move, {120, 100}}, {Escape}, {Up, {120, 100}}},
         {"began", "changed 20,0 at 120,100", "cancelled 20,0 at 120,100"}},
        {"the widget going away cancels the drag",
         {{Down, button}, {Wait, {}, 0.5}, {Move, {90, 90}}, {Remove}},
         {"began", "changed -10,-10 at 90,90", "cancelled -10,-10 at 90,90"}},
        {"a press on the widget beside the button lifts it too",
         {{Down, {20, 20}}, {Wait, {}, 0.5}, {Up, {20, 20}}},
         {"began", "ended none"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        bool shown = true;
        LongPressDragGesture lift;
        lift.minimumDuration = 0.45;
        lift.maximumDistance = 6;
        lift.began = [&] { log.push_back("began"); };
        lift.changed = [&](const DragValue& v) { log.push_back("changed " + describe(v)); };
        lift.ended = [&](const std::optional<DragValue>& v, bool cancelled) {
            log.push_back((cancelled ? "cancelled " : "ended ") + describe(v));
        };
        // Reads shown by reference, so the Remove step can flip it and set the same root again to
        // take the widget away in the middle of a drag.
        std::function<View()> root = [&] {
            if (!shown)
                return EmptyView();
            return ZStack({Rectangle(Color::white()), Button(Text("Open"), [&] { log.push_back("tap"); }).frame(80, 40)})
                .frame(200, 200)
                .onLongPressDrag(lift);
        };
        ViewHost host(root, {200, 200});
        host.update();
        auto send = [&](WindowEvent::Type t, Point p, int key = 0) {
            host.handle(WindowEvent{t, p, {}, 1, key, {}, 0});
        };
        for (const Step& s : c.steps) {
            switch (s.op) {
            case Down: send(WindowEvent::Type::PointerDown, s.at); break;
            case Up: send(WindowEvent::Type::PointerUp, s.at); break;
            case Move: send(WindowEvent::Type::PointerMove, s.at); break;
            // Moves the loop's clock on, which lets the long press come due between two events
            // without a real delay.
            case Wait: loop.advance(std::chrono::milliseconds(int(s.seconds * 1000))); break;
            case Escape: send(WindowEvent::Type::KeyDown, {}, Qt::Key_Escape); break;
            case Remove:
                shown = false;
                host.setRoot(root);
                host.update();
                break;
            }
        }
        // Runs whatever the last step left queued, so a late or surplus callback would show up in
        // the log.
        loop.runUntilIdle();
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

namespace {

// An object that reports changes through a callback, as the stores and the scheduler do.
class Store {
public:
    Subscription observe(std::function<void(int)> fn) { return changed.connect(std::move(fn)); }
    Signal<int> changed;
    int value = 0;
};

} // namespace

TEST_F(GestureTests, AnObjectWithObserveCallbacksRebuildsTheViewsThatReadIt)
{
    // Declared before the host so that it outlives it: the view inside holds a subscription to the
    // store's signal.
    Store store;
    int builds = 0;
    ViewHost host([&] {
        return Component("Reader", [&](Scope& s) {
            s.observe(observing(store));
            ++builds;
            return Text(std::to_string(store.value));
        });
    });
    host.update();
    EXPECT_EQ(builds, 1);
    // The value goes in before the signal, since the rebuild reads the store itself and not the
    // number sent.
    store.value = 1;
    store.changed.send(1);
    loop.runUntilIdle();
    EXPECT_EQ(builds, 2);
    // A report from another thread arrives on the main loop.
    std::thread([&] { store.changed.send(2); }).join();
    // The thread has been joined, so the report was sent, but the rebuild still waits for the main
    // loop to run.
    EXPECT_EQ(builds, 2);
    loop.runUntilIdle();
    EXPECT_EQ(builds, 3);
    // Once the view is gone, reports reach nothing.
    host.setRoot([] { return EmptyView(); });
    host.update();
    // Removing the component must also drop its connection, or the signal would keep calling for a
    // view that is gone.
    EXPECT_TRUE(store.changed.empty());
}
