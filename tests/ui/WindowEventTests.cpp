/*
 * Checks what a window's event handler receives when input arrives from Qt, from the fake backend
 * and from another X client. Recorded gestures go in through QCoreApplication::sendEvent, and the
 * events the handler collects are compared one by one with a table. The fake-backend test sends an
 * event and close requests by hand, and the last test lets a second X connection ask real windows
 * to close. Each test sets a virtual main loop before it makes a window and clears it once that
 * window is gone.
 */
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"

#include "XvfbChild.h"

#include "platform/VirtualLoop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

#include <gtest/gtest.h>

using namespace ovra;
using Type = WindowEvent::Type;
using Phase = WindowEvent::Phase;

namespace {

struct Native {
    Qt::NativeGestureType type;
    quint64 ms;
    int fingers = 0;
    double value = 0;
    QPointF delta;
};

// One event the handler should get. Fields left out stay zero and are still compared, so a
// rotation step that also reported a magnification would fail.
struct Expected {
    Type type;
    Phase phase;
    Point translation;
    double magnification = 0;
    double rotation = 0;
};

// What Qt's xcb plugin delivers for XInput 2.4 touchpad gestures (Begin; per update a Pan, and
// for a pinch Rotate and Zoom with the same time; End), replayed into the window.
struct Recording {
    const char* name;
    std::vector<Native> events;
    std::vector<Expected> expected;
};

// Begin yields no event of its own: the first event waits for an update and carries its movement.
// In the pinch, seven native events become five, because the Pan and Zoom at 2010 arrive as one
// Began with translation (1, 1) and magnification 0.25, while the Rotate and Zoom at 2020 stay two
// Changed events. The last two entries expect nothing, since one has no update and the other no
// Begin.
const Recording recordings[] = {
    {"three-finger swipe",
     {{Qt::BeginNativeGesture, 1000, 3},
      {Qt::PanNativeGesture, 1010, 3, 0, {-5, 0.5}},
      {Qt::PanNativeGesture, 1020, 3, 0, {-7, 0}},
      {Qt::PanNativeGesture, 1030, 3, 0, {-6, -0.5}},
      {Qt::EndNativeGesture, 1040, 3}},
     {{Type::Swipe, Phase::Began, {-5, 0.5}},
      {Type::Swipe, Phase::Changed, {-7, 0}},
      {Type::Swipe, Phase::Changed, {-6, -0.5}},
      {Type::Swipe, Phase::Ended, {}}}},
    {"pinch that spreads and turns",
     {{Qt::BeginNativeGesture, 2000, 2},
      {Qt::PanNativeGesture, 2010, 2, 0, {1, 1}},
      {Qt::ZoomNativeGesture, 2010, 2, 0.25},
      {Qt::RotateNativeGesture, 2020, 2, 3},
      {Qt::ZoomNativeGesture, 2020, 2, 0.1},
      {Qt::PanNativeGesture, 2030, 2, 0, {2, 0}},
      {Qt::EndNativeGesture, 2040, 2}},
     {{Type::Pinch, Phase::Began, {1, 1}, 0.25},
      {Type::Pinch, Phase::Changed, {}, 0, 3},
      {Type::Pinch, Phase::Changed, {}, 0.1},
      {Type::Pinch, Phase::Changed, {2, 0}},
      {Type::Pinch, Phase::Ended, {}}}},
    {"fingers down and up without moving", {{Qt::BeginNativeGesture, 3000, 3}, {Qt::EndNativeGesture, 3100, 3}}, {}},
    {"updates without a beginning", {{Qt::PanNativeGesture, 4000, 3, 0, {3, 3}}, {Qt::EndNativeGesture, 4010, 3}}, {}},
};

class WindowEventTests : public ::testing::Test {
protected:
    // Runs before the test body, so the loop is in place when a window is made. TearDown clears
    // the pointer before the loop member is destroyed.
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

TEST_F(WindowEventTests, RecordedTouchpadGesturesArriveAsSwipesAndPinches)
{
    auto backend = makeX11WindowBackend();
    WindowOptions o;
    o.frame = {0, 0, 200, 100};
    ovra::Window window(*backend, o);
    auto* qwindow = dynamic_cast<QWindow*>(&window.native());
    ASSERT_TRUE(qwindow);
    std::vector<WindowEvent> got;
    window.setEventHandler([&](const WindowEvent& e) { got.push_back(e); });
    // Lives within the application (Qt keeps a list of devices).
    QPointingDevice touchpad("touchpad", 42, QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
                             QInputDevice::Capability::Position, 4, 0);
    // One window replays the recordings in turn, so a gesture left open by one could leak into the
    // next. The last entry's Pan must be dropped although earlier gestures ran on this window.
    for (const Recording& r : recordings) {
        got.clear();
        for (const Native& n : r.events) {
            QNativeGestureEvent e(n.type, &touchpad, n.fingers, {40, 30}, {40, 30}, {40, 30}, n.value, n.delta);
            // The constructor takes no time, so it is set here. In both gestures the first two
            // expected events come from updates 10 ms apart (1010 and 1020, 2010 and 2020), which
            // gives the 0.010 s checked below.
            e.setTimestamp(n.ms);
            // Delivery is synchronous, so got is complete when the inner loop ends.
            QCoreApplication::sendEvent(qwindow, &e);
        }
        ASSERT_EQ(got.size(), r.expected.size()) << r.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const WindowEvent& e = got[i];
            const Expected& x = r.expected[i];
            SCOPED_TRACE(std::string(r.name) + " #" + std::to_string(i));
            EXPECT_EQ(e.type, x.type);
            EXPECT_EQ(e.phase, x.phase);
            EXPECT_EQ(e.translation, x.translation);
            EXPECT_DOUBLE_EQ(e.magnification, x.magnification);
            EXPECT_DOUBLE_EQ(e.rotation, x.rotation);
            EXPECT_EQ(e.fingers, r.events.front().fingers);
            EXPECT_EQ(e.position, (Point{40, 30}));
            EXPECT_EQ(e.window, &window);
        }
        // The server's milliseconds keep their spacing on the media clock.
        if (got.size() >= 2)
            EXPECT_NEAR(got[1].timestamp - got[0].timestamp, 0.010, 1e-6) << r.name;
    }

    // A touchpad scroll carries its phase.
    got.clear();
    // The event carries a pixel delta of 12 and an angle delta of 96; the scrollDelta of 12
    // expected below shows that the pixel delta is used.
    QWheelEvent wheel({10, 10}, {10, 10}, QPoint(0, 12), QPoint(0, 96), Qt::NoButton, Qt::NoModifier, Qt::ScrollBegin,
                      false);
    QCoreApplication::sendEvent(qwindow, &wheel);
    QWheelEvent momentum({10, 10}, {10, 10}, QPoint(0, 4), QPoint(0, 32), Qt::NoButton, Qt::NoModifier,
                         Qt::ScrollMomentum, false);
    QCoreApplication::sendEvent(qwindow, &momentum);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, Type::Scroll);
    EXPECT_EQ(got[0].phase, Phase::Began);
    EXPECT_EQ(got[0].scrollDelta, (Point{0, 12}));
    EXPECT_EQ(got[1].phase, Phase::Momentum);
}

TEST_F(WindowEventTests, FakeWindowsStampTheWindowAndTimeAndAskBeforeClosing)
{
    FakeWindowBackend backend;
    WindowOptions o;
    o.frame = {0, 0, 100, 100};
    o.style = WindowStyle::Titled;
    o.title = "Settings";
    ovra::Window window(backend, o);
    auto& fake = *backend.windows().front();
    window.show();
    std::vector<WindowEvent> got;
    window.setEventHandler([&](const WindowEvent& e) { got.push_back(e); });
    loop.advance(std::chrono::seconds(3));
    // Sent without a window or a time, so both must be filled in before the handler sees it.
    // Virtual time stands still between sending and checking, so the timestamp can be compared
    // exactly.
    fake.send(WindowEvent{.type = Type::PointerDown, .position = {5, 5}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, &window);
    EXPECT_DOUBLE_EQ(got[0].timestamp, mediaTime());

    int asked = 0;
    window.setCloseRequestHandler([&] { ++asked; });
    fake.requestClose();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fake.isVisible()) << "the owner decides";
    window.setCloseRequestHandler({});
    fake.requestClose();
    EXPECT_FALSE(fake.isVisible()) << "without a handler it hides";
}

// Returns the names of the atoms a window property holds, in order. A missing property or a failed
// read gives an empty list.
std::vector<std::string> atomList(Display* d, unsigned long w, const char* property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> out;
    // Asks for at most 64 items and leaves the property in place. Xlib returns format 32 data as
    // an array of longs, whatever the size of a long, which is why the cast to Atom below works.
    if (XGetWindowProperty(d, w, XInternAtom(d, property, 0), 0, 64, 0, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success && data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (char* name = XGetAtomName(d, atoms[i])) {
                out.emplace_back(name);
                XFree(name);
            }
        XFree(data);
    }
    return out;
}

void settle()
{
    for (int i = 0; i < 20; ++i)
        QGuiApplication::processEvents();
    QGuiApplication::sync();
}

// The window manager's close: a WM_DELETE_WINDOW client message from another client.
void sendDelete(unsigned long window)
{
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", 0);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", 0));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. XSync makes sure the server has taken it before the connection closes.
    XSendEvent(d, window, 0, NoEventMask, &e);
    XSync(d, 0);
    XCloseDisplay(d);
}

TEST(X11TitledWindow, DeliversItsCloseRequestAndStays)
{
    if (rerunOnXvfb("800x600x24"))
        return;
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    auto backend = makeX11WindowBackend();
    WindowOptions o;
    o.frame = {50, 50, 320, 200};
    o.style = WindowStyle::Titled;
    o.title = "Sign in";
    {
        ovra::Window window(*backend, o, FrameClock::Mode::Manual);
        int asked = 0;
        window.setCloseRequestHandler([&] { ++asked; });
        window.show();
        settle();
        auto* qwindow = dynamic_cast<QWindow*>(&window.native());
        ASSERT_TRUE(qwindow);
        unsigned long id = qwindow->winId();
        Display* d = XOpenDisplay(nullptr);
        ASSERT_TRUE(d);
        auto protocols = atomList(d, id, "WM_PROTOCOLS");
        EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
        char* name = nullptr;
        ASSERT_TRUE(XFetchName(d, id, &name));
        EXPECT_STREQ(name, "Sign in");
        XFree(name);
        XCloseDisplay(d);

        sendDelete(id);
        // The message comes over another connection and may take a while, so this waits up to 50
        // rounds and stops at the first request.
        for (int i = 0; i < 50 && asked == 0; ++i)
            settle();
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(window.native().isVisible());
        EXPECT_TRUE(qwindow->handle()) << "the platform window was not destroyed";
        // The new colour gives the next frame something to draw, so a true result from pump shows
        // the window outlived the request.
        window.root()->setBackgroundColor(Color::rgb(0, 0, 1));
        EXPECT_TRUE(window.clock().pump(std::nullopt, true)) << "still draws";
    }
    {
        // A borderless panel with no handler hides, and can show again.
        WindowOptions panel;
        panel.frame = {0, 0, 100, 100};
        ovra::Window window(*backend, panel, FrameClock::Mode::Manual);
        window.show();
        settle();
        auto* qwindow = dynamic_cast<QWindow*>(&window.native());
        sendDelete(qwindow->winId());
        for (int i = 0; i < 50 && window.native().isVisible(); ++i)
            settle();
        EXPECT_FALSE(window.native().isVisible());
        window.show();
        settle();
        EXPECT_TRUE(window.native().isVisible());
    }
    MainLoop::setMain(nullptr);
}

} // namespace
