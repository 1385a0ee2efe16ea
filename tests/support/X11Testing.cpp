/*
 * Lets a test run the Qt loop and ask the X server itself what is on the screen. The queries share
 * Qt's own display connection, which exists only on the X11 platform; elsewhere xDisplay gives
 * null and they can't be used. Between an action and the query that checks it, pump or pumpUntil
 * gives Qt the time to handle events.
 */
#include "support/X11Testing.h"

#include "ui/Window.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <sstream>

namespace ovra::testing {

namespace {
using SteadyClock = std::chrono::steady_clock;
double secondsSince(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }
} // namespace

_XDisplay* xDisplay()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The cast to a reference throws std::bad_cast when the native window isn't a QWindow.
unsigned long xWindow(ovra::Window& window) { return dynamic_cast<QWindow&>(window.native()).winId(); }

void pump(double seconds)
{
    auto start = SteadyClock::now();
    while (secondsSince(start) < seconds)
        QGuiApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool pumpUntil(const std::function<bool()>& done, double timeout)
{
    auto start = SteadyClock::now();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (secondsSince(start) > timeout)
            return false;
        QGuiApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::vector<unsigned long> stackingOrder()
{
    Display* d = xDisplay();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // Waits until the server has handled the requests sent so far, such as a raise; the 0 keeps
    // queued events for Qt.
    XSync(d, 0);
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    // A failed query leaves a null pointer and a count of 0, which gives an empty list.
    std::vector<unsigned long> out(children, children + count);
    if (children)
        XFree(children);
    return out;
}

bool isViewable(unsigned long window)
{
    XWindowAttributes a{};
    // A mapped window inside an unmapped parent is IsUnviewable, so it doesn't count.
    return XGetWindowAttributes(xDisplay(), window, &a) && a.map_state == IsViewable;
}

unsigned long inputFocus()
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(xDisplay(), &focus, &revert);
    return focus;
}

Color rootPixel(int x, int y)
{
    Display* d = xDisplay();
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return Color::clear();
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Reads 8 bits per channel with red highest: 0xff8000 gives about (1, 0.5, 0).
    return Color::rgb(((p >> 16) & 0xff) / 255.0, ((p >> 8) & 0xff) / 255.0, (p & 0xff) / 255.0);
}

bool near(Color a, Color b, double tolerance)
{
    // Alpha is left out. The default tolerance of 0.04 allows about 10 steps of 255 in each
    // channel.
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

std::string describe(Color c)
{
    std::ostringstream out;
    out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
    return out.str();
}

const std::vector<CompositingManager>& compositingManagers()
{
    // The empty configuration keeps the user's picom settings out of the tests.
    static const std::vector<CompositingManager> all = {
        {"picom", {"/usr/bin/picom", "--backend", "xrender", "--config", "/dev/null"}},
        {"xcompmgr", {"/usr/bin/xcompmgr"}},
    };
    return all;
}

std::unique_ptr<ChildProcess> startCompositingManager(const CompositingManager& manager)
{
    ChildProcess::Options o;
    // The first entry is the program and the rest its arguments, so the command must not be empty.
    o.executable = manager.command.front();
    o.arguments = {manager.command.begin() + 1, manager.command.end()};
    o.pipeOutput = true;
    o.errorToOutput = true;
    return std::make_unique<ChildProcess>(o);
}

} // namespace ovra::testing
