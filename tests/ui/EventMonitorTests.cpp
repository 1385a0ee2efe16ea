// App-wide event monitors ahead of each window's handler, and the key window.
#include "ui/EventMonitor.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"

#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

using namespace ovra;

namespace {

class EventMonitorTest : public ::testing::Test {
protected:
    // Windows are locals of the tests, so they are gone before TearDown unsets the main loop and
    // before the fixture's backend is destroyed.
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
    FakeWindowBackend backend;
    static WindowOptions at(Rect r)
    {
        WindowOptions o;
        o.frame = r;
        return o;
    }
    // The cast holds only for windows made with the fake backend, as those here are.
    static FakeWindow& fake(Window& w) { return static_cast<FakeWindow&>(w.native()); }
};

TEST_F(EventMonitorTest, MonitorsSeeChosenKindsFirstAndMaySwallowThem)
{
    Window a(backend, at({0, 0, 100, 100})), b(backend, at({200, 0, 100, 100}));
    std::vector<std::string> seen;
    auto name = [](const WindowEvent& e) {
        switch (e.type) {
        case WindowEvent::Type::KeyDown: return "key";
        case WindowEvent::Type::Scroll: return "scroll";
        case WindowEvent::Type::PointerUp: return "up";
        default: return "other";
        }
    };
    a.setEventHandler([&](const WindowEvent& e) { seen.push_back(std::string("a:") + name(e)); });
    b.setEventHandler([&](const WindowEvent& e) { seen.push_back(std::string("b:") + name(e)); });
    // A monitor's return value decides whether the event goes on: true keeps it from the window's
    // handler, false lets it through. The window argument tells which window the event came to.
    Subscription keys = EventMonitor::add(EventMonitor::KeyDown, [&](const WindowEvent& e, Window& w) {
        seen.push_back(std::string(&w == &a ? "keys@a:" : "keys@b:") + e.text);
        return e.text == "x"; // swallows x only
    });
    // Kinds combine with |, so one monitor serves both. It swallows by window instead of by
    // content: everything it sees at b stops there, while a's events pass.
    Subscription clicks = EventMonitor::add(EventMonitor::PointerDown | EventMonitor::Scroll,
                                            [&](const WindowEvent&, Window& w) {
                                                seen.push_back(&w == &a ? "clicks@a" : "clicks@b");
                                                return &w == &b;
                                            });
    auto key = [](const char* text) { return WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, text, 0}; };
    fake(a).send(key("x"));
    fake(a).send(key("y"));
    fake(b).send(WindowEvent{WindowEvent::Type::PointerDown, {5, 5}, {}, 1, 0, {}, 0});
    fake(a).send(WindowEvent{WindowEvent::Type::Scroll, {5, 5}, {0, 3}, 0, 0, {}, 0});
    fake(a).send(WindowEvent{WindowEvent::Type::PointerUp, {5, 5}, {}, 1, 0, {}, 0}); // no monitor sees ups
    // The order shows the monitor running before the handler: "y" gives keys@a:y and then a:key,
    // while "x" gives only keys@a:x. The press on b leaves clicks@b alone, and the scroll on a
    // reaches both.
    EXPECT_EQ(seen, (std::vector<std::string>{"keys@a:x", "keys@a:y", "a:key", "clicks@b", "clicks@a", "a:scroll", "a:up"}));
    keys.disconnect();
    clicks.disconnect();
    seen.clear();
    // The same "x" that was swallowed before now arrives, so disconnecting ends the swallowing
    // along with the calls.
    fake(a).send(key("x"));
    EXPECT_EQ(seen, std::vector<std::string>{"a:key"});
}

TEST_F(EventMonitorTest, TheKeyWindowIsTheOneHoldingTheKeyboard)
{
    EXPECT_EQ(Window::keyWindow(), nullptr);
    // Held by pointer so that it can be destroyed while b is still open.
    auto a = std::make_unique<Window>(backend, at({0, 0, 10, 10}));
    Window b(backend, at({0, 0, 10, 10}));
    a->makeKey();
    EXPECT_EQ(Window::keyWindow(), a.get());
    b.makeKey();
    EXPECT_EQ(Window::keyWindow(), &b);
    // Making b key takes the state away from a; there is one key window at a time.
    EXPECT_FALSE(a->isKey());
    a.reset();
    // A destroyed window leaves the list, so no dangling pointer to it stays behind.
    EXPECT_EQ(Window::all(), std::vector<Window*>{&b});
}

} // namespace
