// Child windows on a real X server: stacked directly above their parent (also over a
// screen-saver-level window, and a child of a child above that), shaped to their card.
#include "ui/Path.h"
#include "ui/WindowBackend.h"

#include "XvfbChild.h"

#include <QGuiApplication>
#include <QRect>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#undef None
#undef Bool
#undef Status

#include <gtest/gtest.h>

#include <algorithm>

using namespace ovra;

namespace {

// Returns the connection Qt itself uses, or null when Qt is not running on X11. Qt owns it, so
// callers must not close it.
Display* xDisplay()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The root's children, bottom first.
std::vector<unsigned long> stacking(Display* d)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    std::vector<unsigned long> out(children, children + count);
    if (children)
        XFree(children);
    return out;
}

// Casting a reference throws if the native window is not a QWindow, so no null check is needed.
unsigned long xid(NativeWindow& w) { return dynamic_cast<QWindow&>(w).winId(); }

TEST(X11ChildWindow, StacksDirectlyAboveItsParentAndShowsOnlyItsShape)
{
    if (rerunOnXvfb())
        return;
    auto backend = makeX11WindowBackend();
    Display* d = xDisplay();
    ASSERT_TRUE(d);
    for (WindowLevel level : {WindowLevel::Normal, WindowLevel::ScreenSaver}) {
        SCOPED_TRACE(int(level));
        auto make = [&](Rect frame, int lvl, NativeWindow* parent) {
            WindowOptions o;
            o.frame = frame;
            o.level = WindowLevel(lvl);
            o.parent = parent;
            o.nonActivating = parent != nullptr;
            auto w = backend->createWindow(o);
            w->show();
            return w;
        };
        auto parent = make({100, 100, 400, 300}, int(level), nullptr);
        // Overlaps the parent at the same level and is made after it. At the normal level the
        // popup must still land between the two, directly on its parent.
        auto other = make({150, 150, 300, 200}, int(level), nullptr);
        int popupLevel = std::max(int(level) + 1, int(WindowLevel::PopUp));
        auto popup = make({200, 200, 160, 120}, popupLevel, parent.get());
        popup->setShape(Path::roundedRect({0, 0, 160, 120}, 12, true));
        auto inner = make({260, 260, 100, 80}, popupLevel + 1, popup.get());
        QGuiApplication::processEvents();
        // Makes the server work through the requests sent so far, so that the stacking read below
        // is up to date.
        XSync(d, 0);
        EXPECT_EQ(popup->parent(), parent.get());

        auto order = stacking(d);
        // Gives a window's index from the bottom, or order.size() if it is not among the root's
        // children. The popup is checked for that first.
        auto at = [&](NativeWindow& w) { return std::find(order.begin(), order.end(), xid(w)) - order.begin(); };
        ASSERT_LT(std::size_t(at(*popup)), order.size());
        if (level == WindowLevel::ScreenSaver)
            EXPECT_GT(at(*popup), at(*other)) << "over the overlay, popups stack by level above its windows";
        else
            EXPECT_EQ(at(*popup), at(*parent) + 1) << "directly above its parent";
        EXPECT_EQ(at(*inner), at(*popup) + 1) << "a popup in a popup stacks directly on it";

        int count = 0, ordering = 0;
        // The rectangles make up the visible shape. With a corner radius of 12, (0, 0) is cut away
        // and (80, 60), the middle of the 160 × 120 popup, remains; a window without a shape would
        // come back as one rectangle.
        XRectangle* rects = XShapeGetRectangles(d, xid(*popup), ShapeBounding, &count, &ordering);
        bool corner = false, middle = false;
        for (int i = 0; i < count; ++i) {
            QRect r(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
            corner = corner || r.contains(0, 0);
            middle = middle || r.contains(80, 60);
        }
        if (rects)
            XFree(rects);
        EXPECT_GT(count, 1);
        EXPECT_FALSE(corner) << "the rounded corner shows what is below";
        EXPECT_TRUE(middle);

        // Moving the parent moves its popups along.
        parent->setFrame({120, 110, 400, 300});
        // The parent moved by (20, 10), so the popup goes from x = 200 to 220 and the popup inside
        // it from y = 260 to 270.
        EXPECT_EQ(popup->frame().x, 220);
        EXPECT_EQ(inner->frame().y, 270);
    }
}

} // namespace
