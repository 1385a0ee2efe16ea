/*
 * This test runs in two halves, chosen by the platform Qt is using. Without xcb it starts a
 * session bus and the accessibility launcher, points the environment at them and hands over to
 * rerunOnXvfb. With xcb it shows a real window and starts a Python reader, which walks the tree
 * over the accessibility bus and presses a button. The reader's printed lines and the press
 * counter are then checked against the view tree.
 */
#include "ui/Window.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/ChildProcess.h"
#include "platform/VirtualLoop.h"

#include "XvfbChild.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace ovra;

namespace {

// What an assistive tool sees: every application's windows and their elements, one a line
// ("role|name|x,y,w×h", indented by depth), then presses the element named "Join".
constexpr const char* readTree = R"(
import pyatspi
def dump(a, depth):
    e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print("  " * depth + "%s|%s|%d,%d,%dx%d" % (a.getRoleName(), a.name, e.x, e.y, e.width, e.height))
    for c in a:
        dump(c, depth + 1)
def press(a):
    if a.name == "Join":
        act = a.queryAction()
        print("actions|" + ",".join(act.getName(i).lower() for i in range(act.nActions)))
        act.doAction(0)
        return True
    return any(press(c) for c in a)
import time
# The application joins the registry once its bridge has connected: ask again for a while.
for attempt in range(100):
    found = [w for app in pyatspi.Registry.getDesktop(0) if app for w in app if w and w.name == "Ovra accessibility"]
    if found:
        dump(found[0], 0)
        press(found[0])
        break
    time.sleep(0.1)
else:
    for app in pyatspi.Registry.getDesktop(0):
        print("app|%s|%d|%s" % (app.name, app.childCount, ",".join(c.name for c in app)))
)";

// No value removes the variable, so whatever variable() returned can be handed back here to
// restore the former state, absence included.
void setVariable(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

std::optional<std::string> variable(const char* name)
{
    const char* v = std::getenv(name);
    // The text is copied because a later setenv may invalidate the pointer from getenv.
    return v ? std::optional<std::string>(v) : std::nullopt;
}

} // namespace

// A real window under Xvfb with its own session and accessibility buses: pyatspi reads the view
// tree (roles, names, frames on the screen) through Qt's bridge and presses a button.
TEST(AccessibilityExport, AssistiveToolsReadAndPressTheTreeOfARealWindow)
{
    if (QGuiApplication::platformName() != "xcb") {
        ChildProcess::Options busOptions;
        busOptions.executable = "/usr/bin/dbus-daemon";
        // --nofork keeps the daemon as our direct child, so the kill below reaches it. Its address
        // is printed on standard output, which is piped for readLine.
        busOptions.arguments = {"--session", "--nofork", "--print-address=1"};
        busOptions.pipeOutput = true;
        busOptions.timeLimit = std::chrono::seconds(90);
        ChildProcess bus(busOptions);
        auto address = bus.readLine();
        ASSERT_TRUE(address && !address->empty()) << "no session bus";
        ChildProcess::Options launcherOptions;
        launcherOptions.executable = "/usr/libexec/at-spi-bus-launcher";
        launcherOptions.arguments = {"--launch-immediately"};
        launcherOptions.environment = {{"DBUS_SESSION_BUS_ADDRESS", *address}, {"DISPLAY", std::nullopt}};
        launcherOptions.timeLimit = std::chrono::seconds(90);
        ChildProcess launcher(launcherOptions);
        // Wait until the launcher answers on the session bus.
        bool ready = false;
        // The launcher needs a moment to claim its name on the bus. A hundred tries with 50 ms
        // between them allow about five seconds, besides the time the calls take.
        for (int i = 0; i < 100 && !ready; ++i) {
            ChildProcess::Options ask;
            ask.executable = "/usr/bin/dbus-send";
            ask.arguments = {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"};
            ask.environment = {{"DBUS_SESSION_BUS_ADDRESS", *address}};
            ask.pipeOutput = true;
            ask.timeLimit = std::chrono::seconds(5);
            ChildProcess call(ask);
            // The output is drained before the wait, since a child blocked on a full pipe would
            // never exit.
            call.readAllOutput();
            ready = call.wait() == 0;
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(ready) << "the accessibility bus did not start";
        // Saved before they are overwritten: the environment belongs to the whole process, and
        // other tests should find it as it was.
        auto savedBus = variable("DBUS_SESSION_BUS_ADDRESS");
        auto savedOn = variable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        setVariable("DBUS_SESSION_BUS_ADDRESS", *address);
        // Makes Qt export its tree without waiting for the desktop to report an assistive tool.
        setVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        rerunOnXvfb();
        setVariable("DBUS_SESSION_BUS_ADDRESS", savedBus);
        setVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", savedOn);
        // The session bus going takes the launcher and its accessibility bus with it.
        bus.kill(15);
        bus.wait();
        // The launcher gets five seconds to leave by itself and is ended by signal after that.
        if (!launcher.waitFor(std::chrono::seconds(5)))
            launcher.kill(15);
        return;
    }
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        auto backend = makeX11WindowBackend();
        WindowOptions options;
        options.frame = {0, 0, 400, 240};
        options.title = "Ovra accessibility";
        // In manual mode frames come when the test pumps the clock, so drawing happens at known
        // points.
        ovra::Window window(*backend, options, FrameClock::Mode::Manual);
        int joined = 0;
        ViewHost host([&] {
            return VStack(Spacing(12), {Text("Quarterly planning").accessibilityRole(AccessibilityRole::Heading),
                                        HStack(Spacing(8), {Button("Join", [&] { ++joined; }),
                                                            Button("Snooze", [] {})}),
                                        SymbolView("bell").accessibilityLabel("Reminder")});
        });
        host.attach(window);
        window.show();
        // Several rounds of events let replies from the display server arrive, and one pump then
        // lays out and draws what they changed.
        auto settle = [&] {
            for (int i = 0; i < 20; ++i)
                QGuiApplication::processEvents();
            window.clock().pump();
        };
        // The window has to be shown and laid out before the reader starts, or there would be no
        // frames to report.
        settle();
        ChildProcess::Options tool;
        tool.executable = "/usr/bin/python3";
        tool.arguments = {"-c", readTree};
        tool.pipeOutput = true;
        // A Python traceback lands in the same text, which each failed check below prints.
        tool.errorToOutput = true;
        tool.timeLimit = std::chrono::seconds(30);
        ChildProcess reader(tool);
        // The bridge answers on this loop while the tool reads.
        while (reader.running()) {
            // The reader's questions are answered by this very thread. Blocking on its output here
            // would leave both sides waiting for each other.
            QGuiApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::string out = reader.readAllOutput();
        EXPECT_EQ(reader.wait(), 0) << out;
        // Handles what the press may have left pending before the counter is checked.
        settle();
        auto has = [&](const std::string& line) { return out.find(line) != std::string::npos; };
        EXPECT_TRUE(has("frame|Ovra accessibility|0,0,400x240")) << out;
        // The line break and exactly two spaces prove the depth: a direct child of the window.
        // Join and Snooze sit there too, so the horizontal stack adds no level of its own.
        EXPECT_TRUE(has("\n  heading|Quarterly planning|")) << out;
        EXPECT_TRUE(has("\n  push button|Join|")) << out;
        EXPECT_TRUE(has("\n  push button|Snooze|")) << out;
        EXPECT_TRUE(has("\n  image|Reminder|")) << out;
        EXPECT_TRUE(has("actions|press")) << out;
        // The reader presses once and stops at the first match, so a count of 2 would mean the
        // action ran twice.
        EXPECT_EQ(joined, 1) << out;
        // The frames are where the views are drawn.
        auto join = host.accessibilityTree();
        const AccessibilityElement* button = nullptr;
        // A std::function, because the lambda has to call itself for the children. The pointer it
        // stores leads into join, which must stay alive and unchanged while button is used.
        std::function<void(const std::vector<AccessibilityElement>&)> find = [&](const auto& es) {
            for (auto& e : es) {
                if (e.label == "Join")
                    button = &e;
                find(e.children);
            }
        };
        find(join);
        ASSERT_TRUE(button);
        char line[96];
        // The window sits at 0,0, so positions in the view equal those on the screen. They are
        // rounded down to whole pixels, and the text ends after y because the size is not
        // compared.
        std::snprintf(line, sizeof line, "push button|Join|%d,%d,", int(std::floor(button->frame.x)),
                      int(std::floor(button->frame.y)));
        EXPECT_TRUE(has(line)) << line << "\n" << out;
        // The host lets go of the window while both still exist, and the block then ends before
        // the main loop is cleared.
        host.detach();
    }
    MainLoop::setMain(nullptr);
}
