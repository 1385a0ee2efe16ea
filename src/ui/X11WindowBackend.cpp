#include "ui/WindowBackend.h"

#include "platform/Log.h"
#include "ui/QtBridge.h"

#include <QBackingStore>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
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

#include <map>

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

Screen describe(const QScreen* s)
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
    return out;
}

class X11Window;
X11Window* keyWindow = nullptr;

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
        applyFlags();
    }
    ~X11Window() override
    {
        if (keyWindow == this)
            keyWindow = nullptr;
    }

    void show() override
    {
        QWindow::setVisible(true);
        applyX11();
    }
    void hide() override { QWindow::setVisible(false); }
    bool isVisible() const override { return QWindow::isVisible(); }
    void setFrame(const Rect& frame) override
    {
        options_.frame = frame;
        setGeometry(toQRect(frame).toRect());
    }
    Rect frame() const override { return fromQRect(geometry()); }
    void setLevel(WindowLevel level) override
    {
        bool wasVisible = QWindow::isVisible();
        options_.level = level;
        applyFlags();
        if (wasVisible)
            show();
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
        requestActivate();
        if (Display* d = display()) {
            // Panels that don't activate still take the keyboard when asked.
            XSetInputFocus(d, winId(), RevertToParent, CurrentTime);
            XFlush(d);
        }
    }
    bool isKey() const override { return keyWindow == this; }
    double scale() const override { return devicePixelRatio(); }
    void present(const Image& frame, const std::vector<Rect>& damagedPixels) override
    {
        if (!QWindow::isExposed())
            return;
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
            return;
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
    }
    void setEventHandler(std::function<void(const WindowEvent&)> handler) override { handler_ = std::move(handler); }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        if (handler_ && QWindow::isExposed())
            handler_(WindowEvent{WindowEvent::Type::Exposed, {}, {}, 0, 0, {}, 0});
    }
    void mousePressEvent(QMouseEvent* e) override { pointer(WindowEvent::Type::PointerDown, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { pointer(WindowEvent::Type::PointerUp, e); }
    void mouseMoveEvent(QMouseEvent* e) override { pointer(WindowEvent::Type::PointerMove, e); }
    void wheelEvent(QWheelEvent* e) override
    {
        if (!handler_)
            return;
        WindowEvent ev{WindowEvent::Type::Scroll, {e->position().x(), e->position().y()}, {}, 0, 0, {}, unsigned(e->modifiers())};
        QPointF d = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 8.0 : QPointF(e->pixelDelta());
        ev.scrollDelta = {d.x(), d.y()};
        handler_(ev);
    }
    void keyPressEvent(QKeyEvent* e) override { key(WindowEvent::Type::KeyDown, e); }
    void keyReleaseEvent(QKeyEvent* e) override { key(WindowEvent::Type::KeyUp, e); }

private:
    void pointer(WindowEvent::Type type, QMouseEvent* e)
    {
        if (handler_)
            handler_(WindowEvent{type, {e->position().x(), e->position().y()}, {}, int(e->button()), 0, {}, unsigned(e->modifiers())});
    }
    void key(WindowEvent::Type type, QKeyEvent* e)
    {
        if (handler_)
            handler_(WindowEvent{type, {}, {}, 0, e->key(), e->text().toStdString(), unsigned(e->modifiers())});
    }

    void applyFlags()
    {
        Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
        switch (options_.level) {
        case WindowLevel::ScreenSaver:
        case WindowLevel::PopUp:
            // Unmanaged: above everything, full-screen windows included.
            flags |= Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;
            break;
        case WindowLevel::AboveAll:
        case WindowLevel::Floating: flags |= Qt::WindowStaysOnTopHint | Qt::Tool; break;
        case WindowLevel::BelowDesktop: flags |= Qt::WindowStaysOnBottomHint | Qt::Tool; break;
        case WindowLevel::Normal: flags |= Qt::Window; break;
        }
        if (options_.nonActivating)
            flags |= Qt::WindowDoesNotAcceptFocus;
        if (ignores_)
            flags |= Qt::WindowTransparentForInput;
        setFlags(flags);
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
        XFlush(d);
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
    std::vector<Rect> clickThrough_;
    std::function<void(const WindowEvent&)> handler_;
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
            out.push_back(describe(s));
        return out;
    }

    std::optional<Screen> mainScreen() const override
    {
        if (keyWindow && keyWindow->screen())
            return describe(keyWindow->screen());
        if (QScreen* p = QGuiApplication::primaryScreen())
            return describe(p);
        return std::nullopt;
    }

    std::optional<Screen> screenUnderPointer() const override
    {
        QPoint pos = QCursor::pos();
        for (QScreen* s : QGuiApplication::screens())
            if (s->geometry().contains(pos))
                return describe(s);
        return std::nullopt;
    }

    int observeScreens(std::function<void()> changed) override
    {
        int token = next_++;
        observers_[token] = std::move(changed);
        return token;
    }
    void unobserveScreens(int token) override { observers_.erase(token); }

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
    void notify()
    {
        auto observers = observers_;
        for (auto& [token, fn] : observers)
            fn();
    }

    QObject context_;
    std::map<int, std::function<void()>> observers_;
    int next_ = 1;
};

} // namespace

std::unique_ptr<WindowBackend> makeX11WindowBackend() { return std::make_unique<X11WindowBackend>(); }

} // namespace ovra
