#include "ui/WindowBackend.h"

#include "XvfbChild.h"

#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace ovra;

namespace {

void settle()
{
    for (int i = 0; i < 20; ++i)
        QGuiApplication::processEvents();
    QGuiApplication::sync();
}

// A real screen under Xvfb: its picture shows what a window presented, and the pointer moved by
// another X client reads the same on the main thread and on a thread of its own.
TEST(X11Screen, GrabsTheScreenAndReadsThePointerFromAnyThread)
{
    if (rerunOnXvfb("640x480x24"))
        return;
    auto backend = makeX11WindowBackend();
    ASSERT_FALSE(backend->screens().empty());
    ovra::Screen screen = backend->screens().front();
    WindowOptions o;
    o.frame = {100, 80, 64, 48};
    o.level = WindowLevel::ScreenSaver;
    o.transparent = false;
    auto window = backend->createWindow(o);
    window->show();
    QImage red(64, 48, QImage::Format_ARGB32_Premultiplied);
    red.fill(QColor(255, 0, 0));
    // The server maps the window and takes its pixels in its own time (long on a busy machine):
    // presented again until a grab shows them, for at most 20 s.
    auto isRed = [](Color c) { return c.red > 0.99 && c.green < 0.01; };
    std::optional<Image> picture;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        settle();
        window->present(Image(red), {Rect(0, 0, 64, 48)});
        settle();
        picture = backend->grabScreen(screen);
    } while (picture && !isRed(picture->pixel(130, 100)) && std::chrono::steady_clock::now() < until);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 640);
    EXPECT_EQ(picture->pixelHeight(), 480);
    Color inside = picture->pixel(130, 100), outside = picture->pixel(20, 20);
    EXPECT_GT(inside.red, 0.99);
    EXPECT_LT(inside.green, 0.01);
    EXPECT_FALSE(outside.red > 0.99 && outside.green < 0.01) << "the window's pixels only where it is";
    EXPECT_FALSE(backend->grabScreen(ovra::Screen{"no-such-screen"}));

    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    XWarpPointer(other, 0, DefaultRootWindow(other), 0, 0, 0, 0, 321, 234);
    XSync(other, 0);
    XCloseDisplay(other);
    settle();
    EXPECT_EQ(backend->pointerPosition(), (Point{321, 234}));
    Point fromThread;
    std::thread reader([&] { fromThread = backend->pointerPosition(); });
    reader.join();
    EXPECT_EQ(fromThread, (Point{321, 234}));
}

} // namespace
