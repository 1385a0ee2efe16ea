#include "ui/WindowBackend.h"

#include "platform/Log.h"
#include "ui/FrameClock.h"
#include "ui/QtBridge.h"
#include "ui/RandrOutputs.h"

#include <QAccessible>
#include <QBackingStore>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QRegion>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
// Xlib's macros collide with Qt and std names.
#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef CursorShape
#undef KeyRelease

#include <QPixmap>
#include <QThread>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace ovra {

namespace {

Log log("ui.windows");

Display* display()
{
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->display();
    return nullptr;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, 0); }

// Sets or clears one _NET_WM_STATE flag on a mapped window (through the window manager) and on
// the property (for the next map).
void setWmState(Display* d, unsigned long window, const char* state, bool on)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = atom(d, "_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;
    e.xclient.data.l[1] = long(atom(d, state));
    e.xclient.data.l[3] = 1;
    XSendEvent(d, DefaultRootWindow(d), 0, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// RandR's rectangle of the output wins over Qt's, which can lag a mode change; the panels'
// margins Qt knows are kept.
Screen describe(const QScreen* s, const RandrOutputs* randr)
{
    Screen out;
    out.name = s->name().toStdString();
    out.id = (s->name() + ":" + s->model() + ":" + s->serialNumber()).toStdString();
    out.frame = fromQRect(s->geometry());
    out.visibleFrame = fromQRect(s->availableGeometry());
    out.scale = s->devicePixelRatio();
    if (s->refreshRate() >= 1)
        out.refreshRate = s->refreshRate();
    out.primary = s == QGuiApplication::primaryScreen();
    RandrOutputs::PixelRect pixels;
    if (randr && out.scale > 0 && randr->frame(out.name, pixels)) {
        Rect f{pixels.x / out.scale, pixels.y / out.scale, pixels.width / out.scale, pixels.height / out.scale};
        if (!(f == out.frame)) {
            const Rect q = out.frame, a = out.visibleFrame;
            out.visibleFrame = {f.x + (a.x - q.x), f.y + (a.y - q.y), f.width - (q.width - a.width),
                                f.height - (q.height - a.height)};
            out.frame = f;
        }
    }
    return out;
}

class X11Window;
X11Window* keyWindow = nullptr;
// Every window of the process, oldest first (child windows are stacked over their parents).
std::vector<X11Window*>& allWindows()
{
    static std::vector<X11Window*> windows;
    return windows;
}

// A thread's own X connection, closed when the thread ends (Xlib connections are not shared
// across threads here).
struct ThreadDisplay {
    Display* display = nullptr;
    std::string name;
    ~ThreadDisplay()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// Where each screen lies in X pixels and in desktop points, to map the pointer off the main thread.
struct ScreenMap {
    QRect points;
    double scale = 1;
};

class X11Window final : public NativeWindow, public QWindow {
public:
    explicit X11Window(const WindowOptions& options) : store_(this), options_(options)
    {
        setSurfaceType(QSurface::RasterSurface);
        if (options.transparent) {
            QSurfaceFormat format;
            format.setAlphaBufferSize(8);
            setFormat(format);
        }
        setTitle(QString::fromStdString(options.title));
        setGeometry(toQRect(options.frame).toRect());
        allWindows().push_back(this);
        parent_ = dynamic_cast<X11Window*>(options.parent);
        options_.parent = nullptr;
        if (parent_)
            setTransientParent(parent_);
        applyFlags();
    }
    ~X11Window() override
    {
        if (keyWindow == this)
            keyWindow = nullptr;
        auto& all = allWindows();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
        for (X11Window* w : all)
            if (w->parent_ == this) {
                w->parent_ = nullptr;
                w->setTransientParent(nullptr);
            }
    }

    void show() override
    {
        if (!QWindow::isVisible() && std::exchange(flagsStale_, false))
            applyFlags();
        mappedUnmanaged_ = unmanaged();
        QWindow::setVisible(true);
        applyX11();
        restack();
    }
    void setParent(NativeWindow* parent) override
    {
        auto* p = dynamic_cast<X11Window*>(parent);
        if (p == parent_)
            return;
        bool wasVisible = QWindow::isVisible();
        parent_ = p;
        setTransientParent(p);
        applyFlags();
        if (wasVisible)
            show();
    }
    NativeWindow* parent() const override { return parent_; }
    void setShape(std::optional<Path> shape) override
    {
        shape_ = std::move(shape);
        applyShape();
    }
    void hide() override { QWindow::setVisible(false); }
    // What assistive tools see of the window: the interface an accessibility export made for it.
    QAccessibleInterface* accessibleRoot() const override
    {
        return QAccessible::queryAccessibleInterface(const_cast<X11Window*>(this));
    }
    bool isVisible() const override { return QWindow::isVisible(); }
    void setFrame(const Rect& frame) override
    {
        Rect old = fromQRect(geometry());
        options_.frame = frame;
        setGeometry(toQRect(frame).toRect());
        // Child windows move with their parent.
        double dx = frame.x - old.x, dy = frame.y - old.y;
        if (dx != 0 || dy != 0)
            for (X11Window* w : allWindows())
                if (w->parent_ == this) {
                    Rect f = w->frame();
                    w->setFrame({f.x + dx, f.y + dy, f.width, f.height});
                }
    }
    Rect frame() const override { return fromQRect(geometry()); }
    void setLevel(WindowLevel level) override
    {
        options_.level = level;
        if (QWindow::isVisible()) {
            // New flags would remap a mapped window (it would flash and lose the keyboard): it
            // keeps them until it maps again, and the stacking follows the level. An override-
            // redirect window lowered below the pop-up level is left out of the raising.
            flagsStale_ = true;
            if (!unmanaged() && !mappedUnmanaged_)
                applyWmLevel();
            restack();
            return;
        }
        applyFlags();
        restack();
    }
    WindowLevel level() const override { return options_.level; }
    void setAlpha(double alpha) override
    {
        alpha_ = std::clamp(alpha, 0.0, 1.0);
        setOpacity(alpha_);
    }
    double alpha() const override { return alpha_; }
    void setClickThrough(std::vector<Rect> regions) override
    {
        clickThrough_ = std::move(regions);
        applyInputShape();
    }
    void setIgnoresPointer(bool ignores) override
    {
        ignores_ = ignores;
        setFlag(Qt::WindowTransparentForInput, ignores);
    }
    void setCursor(CursorShape shape) override
    {
        static constexpr Qt::CursorShape shapes[] = {Qt::ArrowCursor,     Qt::IBeamCursor,    Qt::PointingHandCursor,
                                                     Qt::CrossCursor,     Qt::OpenHandCursor, Qt::ClosedHandCursor,
                                                     Qt::SizeHorCursor,   Qt::SizeVerCursor};
        QWindow::setCursor(QCursor(shapes[int(shape)]));
    }
    void makeKey() override
    {
        keyWindow = this;
        if (!(flags() & Qt::WindowDoesNotAcceptFocus))
            requestActivate();
        // Panels that don't activate still take the keyboard when asked, once the server shows
        // them (the focus can't go to a window that is not viewable yet).
        focusWhenShown_ = !QWindow::isExposed();
        if (!focusWhenShown_)
            takeInputFocus();
    }
    bool isKey() const override { return keyWindow == this; }
    double scale() const override { return devicePixelRatio(); }
    bool present(const Image& frame, const std::vector<Rect>& damagedPixels) override
    {
        if (!QWindow::isExposed())
            return false;
        // The backing store keeps its pixels between frames: copy and flush only what changed.
        // Its region is in window points; the frame's pixels map 1:1 onto the store's device pixels.
        double dpr = devicePixelRatio();
        QRegion pixels;
        for (const Rect& r : damagedPixels)
            pixels += toQRect(r).toAlignedRect();
        pixels &= frame.qt().rect();
        if (store_.size() != size()) {
            store_.resize(size());
            pixels = frame.qt().rect();
        }
        if (pixels.isEmpty())
            return false;
        QRegion area;
        for (const QRect& r : pixels)
            area += QRectF(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr).toAlignedRect();
        store_.beginPaint(area);
        if (QPaintDevice* device = store_.paintDevice()) {
            QPainter p(device);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.scale(1 / dpr, 1 / dpr);
            for (const QRect& r : pixels)
                p.drawImage(r.topLeft(), frame.qt(), r);
        }
        store_.endPaint();
        store_.flush(area);
        return true;
    }
    void setEventHandler(std::function<void(const WindowEvent&)> handler) override { handler_ = std::move(handler); }
    void setCloseRequestHandler(std::function<void()> handler) override { closeHandler_ = std::move(handler); }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        if (QWindow::isExposed() && focusWhenShown_) {
            focusWhenShown_ = false;
            if (keyWindow == this)
                takeInputFocus();
        }
        if (QWindow::isExposed())
            deliver(WindowEvent{.type = WindowEvent::Type::Exposed});
    }
    // WM_DELETE_WINDOW arrives here. Qt would destroy the platform window; it stays, the owner decides.
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        if (closeHandler_)
            closeHandler_();
        else
            QWindow::setVisible(false);
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::NativeGesture) {
            gesture(static_cast<QNativeGestureEvent*>(e));
            return true;
        }
        return QWindow::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override { pointer(WindowEvent::Type::PointerDown, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { pointer(WindowEvent::Type::PointerUp, e); }
    void mouseMoveEvent(QMouseEvent* e) override { pointer(WindowEvent::Type::PointerMove, e); }
    void wheelEvent(QWheelEvent* e) override
    {
        WindowEvent ev{.type = WindowEvent::Type::Scroll, .position = {e->position().x(), e->position().y()},
                       .modifiers = unsigned(e->modifiers())};
        QPointF d = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 8.0 : QPointF(e->pixelDelta());
        ev.scrollDelta = {d.x(), d.y()};
        switch (e->phase()) {
        case Qt::NoScrollPhase: ev.phase = WindowEvent::Phase::None; break;
        case Qt::ScrollBegin: ev.phase = WindowEvent::Phase::Began; break;
        case Qt::ScrollUpdate: ev.phase = WindowEvent::Phase::Changed; break;
        case Qt::ScrollEnd: ev.phase = WindowEvent::Phase::Ended; break;
        case Qt::ScrollMomentum: ev.phase = WindowEvent::Phase::Momentum; break;
        }
        ev.timestamp = eventTime(e->timestamp());
        deliver(ev);
    }
    void keyPressEvent(QKeyEvent* e) override { key(WindowEvent::Type::KeyDown, e); }
    void keyReleaseEvent(QKeyEvent* e) override { key(WindowEvent::Type::KeyUp, e); }

private:
    void deliver(const WindowEvent& e)
    {
        if (handler_)
            handler_(e);
    }
    void pointer(WindowEvent::Type type, QMouseEvent* e)
    {
        deliver(WindowEvent{.type = type, .position = {e->position().x(), e->position().y()}, .button = int(e->button()),
                            .modifiers = unsigned(e->modifiers()), .timestamp = eventTime(e->timestamp())});
    }
    void key(WindowEvent::Type type, QKeyEvent* e)
    {
        deliver(WindowEvent{.type = type, .key = e->key(), .text = e->text().toStdString(),
                            .modifiers = unsigned(e->modifiers()), .timestamp = eventTime(e->timestamp())});
    }

    // The server's milliseconds as media time, so gestures measure speeds at the server's spacing.
    // The offset is taken at the first event and again only when the two clocks drift apart by more
    // than a second (a clock change, a new server): within a turn of the loop the media time stands
    // still while the server's times move on.
    double eventTime(quint64 milliseconds)
    {
        if (milliseconds == 0)
            return mediaTime();
        double offset = mediaTime() - double(milliseconds) / 1000;
        if (!timeOffset_ || std::abs(offset - *timeOffset_) > 1)
            timeOffset_ = offset;
        return double(milliseconds) / 1000 + *timeOffset_;
    }

    // Qt's xcb plugin turns XInput touchpad gestures into native gestures: Begin, then per update
    // a Pan (the fingers' movement) and, for a pinch, Rotate and Zoom of the same time, then End.
    // A sequence is a pinch once a Rotate or Zoom comes; a Pan waits for the next event to tell.
    void gesture(QNativeGestureEvent* e)
    {
        Point at{e->position().x(), e->position().y()};
        double t = eventTime(e->timestamp());
        auto send = [&](WindowEvent::Type type, WindowEvent::Phase phase, Point translation, double magnification,
                        double rotation) {
            deliver(WindowEvent{.type = type, .position = at, .modifiers = unsigned(e->modifiers()), .timestamp = t,
                                .phase = phase, .fingers = gesture_.fingers, .translation = translation,
                                .magnification = magnification, .rotation = rotation});
        };
        auto flushPan = [&] {
            if (!gesture_.pan)
                return;
            Point d = *gesture_.pan;
            gesture_.pan.reset();
            send(gesture_.kind, gesture_.began ? WindowEvent::Phase::Changed : WindowEvent::Phase::Began, d, 0, 0);
            gesture_.began = true;
        };
        switch (e->gestureType()) {
        case Qt::BeginNativeGesture:
            gesture_ = {};
            gesture_.active = true;
            gesture_.fingers = e->fingerCount();
            break;
        case Qt::PanNativeGesture: {
            if (!gesture_.active)
                break;
            Point d{e->delta().x(), e->delta().y()};
            if (gesture_.pan && gesture_.panTime != e->timestamp())
                flushPan();
            gesture_.pan = gesture_.pan ? *gesture_.pan + d : d;
            gesture_.panTime = e->timestamp();
            break;
        }
        case Qt::ZoomNativeGesture:
        case Qt::RotateNativeGesture: {
            if (!gesture_.active)
                break;
            bool zoom = e->gestureType() == Qt::ZoomNativeGesture;
            Point d;
            if (gesture_.pan && gesture_.panTime == e->timestamp()) {
                d = *gesture_.pan; // the same update's movement
                gesture_.pan.reset();
            } else {
                flushPan();
            }
            bool first = gesture_.kind != WindowEvent::Type::Pinch;
            if (first && gesture_.began) // it moved before it turned out a pinch: that swipe ends
                send(WindowEvent::Type::Swipe, WindowEvent::Phase::Ended, {}, 0, 0);
            gesture_.kind = WindowEvent::Type::Pinch;
            send(WindowEvent::Type::Pinch, first ? WindowEvent::Phase::Began : WindowEvent::Phase::Changed, d,
                 zoom ? e->value() : 0, zoom ? 0 : e->value());
            gesture_.began = true;
            break;
        }
        case Qt::EndNativeGesture:
            if (!gesture_.active)
                break;
            flushPan();
            if (gesture_.began)
                send(gesture_.kind, WindowEvent::Phase::Ended, {}, 0, 0);
            gesture_ = {};
            break;
        default: break;
        }
    }

    void applyFlags()
    {
        Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
        if (options_.style == WindowStyle::Titled) {
            flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
            if (options_.closable)
                flags |= Qt::WindowCloseButtonHint;
        }
        if (unmanaged()) {
            // Above everything, full-screen windows included.
            flags |= Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;
        } else if (parent_) {
            // Kept over its parent by the window manager (transient-for), without a task-bar entry.
            flags |= Qt::Tool;
        } else {
            int level = int(options_.level);
            if (level >= int(WindowLevel::Floating))
                flags |= Qt::WindowStaysOnTopHint | Qt::Tool;
            else if (level < int(WindowLevel::Normal))
                flags |= Qt::WindowStaysOnBottomHint | Qt::Tool;
            else
                flags |= Qt::Window;
        }
        if (options_.nonActivating)
            flags |= Qt::WindowDoesNotAcceptFocus;
        if (ignores_)
            flags |= Qt::WindowTransparentForInput;
        setFlags(flags);
    }

    // A managed window's level through the window manager, without new flags.
    void applyWmLevel()
    {
        Display* d = display();
        if (!d || !handle())
            return;
        int level = int(options_.level);
        setWmState(d, winId(), "_NET_WM_STATE_ABOVE", level >= int(WindowLevel::Floating));
        setWmState(d, winId(), "_NET_WM_STATE_BELOW", level < int(WindowLevel::Normal));
        XFlush(d);
    }

    void applyX11()
    {
        Display* d = display();
        if (!d)
            return;
        unsigned long w = winId();
        if (options_.allWorkspaces) {
            long all = 0xFFFFFFFF;
            XChangeProperty(d, w, atom(d, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&all), 1);
            setWmState(d, w, "_NET_WM_STATE_STICKY", true);
        }
        if (options_.level == WindowLevel::AboveAll)
            setWmState(d, w, "_NET_WM_STATE_ABOVE", true);
        if (options_.level == WindowLevel::BelowDesktop)
            setWmState(d, w, "_NET_WM_STATE_BELOW", true);
        if (options_.level >= WindowLevel::AboveAll)
            XRaiseWindow(d, w);
        applyInputShape();
        applyShape();
        XFlush(d);
    }

public:
    // Override-redirect: a child window when its parent is, any other window from the pop-up level up.
    bool unmanaged() const { return parent_ ? parent_->unmanaged() : int(options_.level) >= int(WindowLevel::PopUp); }

private:
    // Puts each child directly above its parent and the override-redirect windows in level order
    // (the window manager does not stack those).
    static void restack()
    {
        Display* d = display();
        if (!d)
            return;
        std::vector<X11Window*> mapped;
        for (X11Window* w : allWindows())
            if (w->QWindow::isVisible() && w->handle())
                mapped.push_back(w);
        std::vector<X11Window*> unmanagedOnes;
        for (X11Window* w : mapped)
            if (w->unmanaged())
                unmanagedOnes.push_back(w);
        std::stable_sort(unmanagedOnes.begin(), unmanagedOnes.end(), [](X11Window* a, X11Window* b) {
            return int(a->options_.level) > int(b->options_.level);
        });
        if (!unmanagedOnes.empty()) {
            std::vector<::Window> ids;
            for (X11Window* w : unmanagedOnes)
                ids.push_back(w->winId());
            XRaiseWindow(d, ids.front());
            XRestackWindows(d, ids.data(), int(ids.size()));
        }
        for (X11Window* w : mapped)
            if (w->parent_ && !w->unmanaged() && w->parent_->handle()) {
                XWindowChanges c{};
                c.sibling = w->parent_->winId();
                c.stack_mode = Above;
                XConfigureWindow(d, w->winId(), CWSibling | CWStackMode, &c);
            }
        XFlush(d);
    }

    // What the window shows: its shape, in device pixels (none: the whole window).
    void applyShape()
    {
        Display* d = display();
        if (!d || !handle())
            return;
        if (!shape_) {
            XShapeCombineMask(d, winId(), ShapeBounding, 0, 0, 0L, ShapeSet);
        } else {
            double dpr = devicePixelRatio();
            QTransform scale = QTransform::fromScale(dpr, dpr);
            QRegion region(scale.map(shape_->qt()).toFillPolygon().toPolygon());
            std::vector<XRectangle> rects;
            for (const QRect& r : region)
                rects.push_back({short(r.x()), short(r.y()), (unsigned short)r.width(), (unsigned short)r.height()});
            XShapeCombineRectangles(d, winId(), ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                                    Unsorted);
        }
        XFlush(d);
    }

    void takeInputFocus()
    {
        if (Display* d = display()) {
            XSetInputFocus(d, winId(), RevertToParent, CurrentTime);
            XFlush(d);
        }
    }

    // Input goes to the window minus the click-through areas.
    void applyInputShape()
    {
        Display* d = display();
        if (!d || !handle())
            return;
        QRegion input(QRect(QPoint(0, 0), size()));
        for (const Rect& r : clickThrough_)
            input -= toQRect(r).toAlignedRect();
        std::vector<XRectangle> rects;
        for (const QRect& r : input)
            rects.push_back({short(r.x()), short(r.y()), (unsigned short)r.width(), (unsigned short)r.height()});
        XShapeCombineRectangles(d, winId(), ShapeInput, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
        XFlush(d);
    }

    QBackingStore store_;
    WindowOptions options_;
    double alpha_ = 1;
    bool ignores_ = false;
    bool flagsStale_ = false; // the level changed while mapped: new flags at the next map
    bool mappedUnmanaged_ = false; // override-redirect as last mapped
    std::vector<Rect> clickThrough_;
    X11Window* parent_ = nullptr;
    std::optional<Path> shape_;
    bool focusWhenShown_ = false;
    std::function<void(const WindowEvent&)> handler_;
    std::function<void()> closeHandler_;
    std::optional<double> timeOffset_;
    struct GestureState {
        bool active = false;
        bool began = false; // Began was delivered
        int fingers = 0;
        WindowEvent::Type kind = WindowEvent::Type::Swipe;
        std::optional<Point> pan; // a Pan not yet known to be a swipe's
        quint64 panTime = 0;
    } gesture_;
};

class X11WindowBackend final : public WindowBackend {
public:
    X11WindowBackend()
    {
        auto changed = [this] { notify(); };
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &context_, [this, changed](QScreen* s) {
            watch(s);
            changed();
        });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &context_, changed);
        QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &context_, changed);
        for (QScreen* s : QGuiApplication::screens())
            watch(s);
        if (Display* d = display())
            displayName_ = DisplayString(d);
        randr_ = std::make_unique<RandrOutputs>(displayName_, [this] { notify(); });
        mapScreens();
        if (!display())
            log.warning("not running on X11 ({}); window levels and input shapes are unavailable",
                        QGuiApplication::platformName().toStdString());
    }

    std::unique_ptr<NativeWindow> createWindow(const WindowOptions& options) override
    {
        return std::make_unique<X11Window>(options);
    }

    std::vector<Screen> screens() const override
    {
        std::vector<Screen> out;
        for (QScreen* s : QGuiApplication::screens())
            out.push_back(describe(s, randr_.get()));
        return out;
    }

    std::optional<Screen> mainScreen() const override
    {
        if (keyWindow && keyWindow->screen())
            return describe(keyWindow->screen(), randr_.get());
        if (QScreen* p = QGuiApplication::primaryScreen())
            return describe(p, randr_.get());
        return std::nullopt;
    }

    std::optional<Screen> screenUnderPointer() const override
    {
        QPoint pos = QCursor::pos();
        for (QScreen* s : QGuiApplication::screens()) {
            Screen d = describe(s, randr_.get());
            if (pos.x() >= d.frame.x && pos.y() >= d.frame.y && pos.x() < d.frame.x + d.frame.width &&
                pos.y() < d.frame.y + d.frame.height)
                return d;
        }
        return std::nullopt;
    }

    std::optional<Image> grabScreen(const Screen& screen) override
    {
        for (QScreen* s : QGuiApplication::screens()) {
            Screen now = describe(s, randr_.get());
            if (now.id != screen.id)
                continue;
            // Window 0 is the root: everything the screen shows. The rectangle is relative to Qt's
            // idea of the screen, which may lag RandR's.
            QRect q = s->geometry();
            QPixmap picture = s->grabWindow(0, int(now.frame.x) - q.x(), int(now.frame.y) - q.y(), int(now.frame.width),
                                            int(now.frame.height));
            if (picture.isNull())
                return std::nullopt;
            return Image(surfaceFormat(picture.toImage()), picture.devicePixelRatio());
        }
        return std::nullopt;
    }

    Point pointerPosition() const override
    {
        if (QThread::currentThread() == qGuiApp->thread()) {
            QPoint p = QCursor::pos();
            return {double(p.x()), double(p.y())};
        }
        Display* d = threadDisplay();
        if (!d)
            return {};
        ::Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
        // X pixels to points: each screen's origin scales with it (Qt's own mapping at one factor).
        std::lock_guard lock(screensMutex_);
        for (const ScreenMap& m : screenMaps_) {
            double px = m.points.x() * m.scale, py = m.points.y() * m.scale;
            if (x >= px && y >= py && x < px + m.points.width() * m.scale && y < py + m.points.height() * m.scale)
                return {m.points.x() + (x - px) / m.scale, m.points.y() + (y - py) / m.scale};
        }
        return {double(x), double(y)};
    }

    unsigned pressedMouseButtons() const override
    {
        Display* d = QThread::currentThread() == qGuiApp->thread() ? display() : threadDisplay();
        if (!d)
            return 0;
        ::Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask))
            return 0;
        unsigned held = 0;
        if (mask & Button1Mask)
            held |= 1;
        if (mask & Button3Mask)
            held |= 2;
        if (mask & Button2Mask)
            held |= 4;
        return held;
    }

    // This thread's own connection to the display, opened on first use.
    Display* threadDisplay() const
    {
        thread_local ThreadDisplay own;
        if (!own.display || own.name != displayName_) {
            if (own.display)
                XCloseDisplay(own.display);
            own.name = displayName_;
            own.display = displayName_.empty() ? nullptr : XOpenDisplay(displayName_.c_str());
        }
        return own.display;
    }

    // A compositing manager owns the selection _NET_WM_CM_S<screen number>.
    bool isCompositing() const override
    {
        Display* d = display();
        if (!d)
            return false;
        std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
        return XGetSelectionOwner(d, atom(d, name.c_str())) != 0;
    }

private:
    void watch(QScreen* s)
    {
        QObject::connect(s, &QScreen::geometryChanged, &context_, [this] { notify(); });
        QObject::connect(s, &QScreen::availableGeometryChanged, &context_, [this] { notify(); });
    }
    void mapScreens()
    {
        std::vector<ScreenMap> maps;
        for (QScreen* s : QGuiApplication::screens())
            maps.push_back({toQRect(describe(s, randr_.get()).frame).toRect(), s->devicePixelRatio()});
        std::lock_guard lock(screensMutex_);
        screenMaps_ = std::move(maps);
    }
    void notify()
    {
        mapScreens();
        screensChanged();
    }

    QObject context_;
    std::string displayName_;
    std::unique_ptr<RandrOutputs> randr_;
    mutable std::mutex screensMutex_;
    std::vector<ScreenMap> screenMaps_;
};

} // namespace

std::unique_ptr<WindowBackend> makeX11WindowBackend() { return std::make_unique<X11WindowBackend>(); }

} // namespace ovra
