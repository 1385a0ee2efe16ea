/*
 * Joins a platform window to a view host and passes the window's events on: a key or scroll
 * handler that returns true ends the event's path there, and what is left reaches the view tree.
 * Alpha, level, key state and visibility are read back from the native window, not cached here. An
 * object joins the process-wide registry as the last step of its constructor and leaves it as the
 * first step of its destructor, so all() lists only windows that are fully built.
 */
#include "overlay/OverlayWindow.h"

#include "overlay/SwipeMotion.h"
#include "platform/MainLoop.h"
#include "ui/Window.h"
#include "ui/views/ViewHost.h"

namespace ovra {

namespace {
std::vector<OverlayWindow*>& registry()
{
    // Built on first use, so it doesn't depend on the order in which static objects of different
    // files are constructed.
    static std::vector<OverlayWindow*> windows;
    return windows;
}
} // namespace

OverlayWindow::OverlayWindow(WindowBackend& backend, const Screen& screen, WindowLevel level, std::function<View()> root)
    : displayID(screen.id), backend_(&backend)
{
    WindowOptions options;
    options.frame = screen.frame;
    options.level = level;
    options.allWorkspaces = true;
    options.nonActivating = true;
    options.transparent = true;
    options.title = "Ovra";
    window_ = std::make_unique<Window>(backend, options);
    host_ = std::make_unique<ViewHost>(std::move(root), screen.frame.size());
    host_->attach(*window_);
    // The lambda holds this, so the object must stay at one address. Both handlers are looked up
    // at each event and can be set or replaced after construction; an empty one is skipped.
    window_->setEventHandler([this](const WindowEvent& e) {
        if (e.type == WindowEvent::Type::KeyDown && keyHandler && keyHandler(e))
            return;
        if ((e.type == WindowEvent::Type::Scroll || e.type == WindowEvent::Type::Swipe) && scrollHandler
            && scrollHandler(e))
            return;
        host_->handle(e);
    });
    registry().push_back(this);
}

const std::vector<OverlayWindow*>& OverlayWindow::all() { return registry(); }

OverlayWindow::~OverlayWindow()
{
    std::erase(registry(), this);
    // The host's layer tree hangs off the window's root: the host goes first.
    host_.reset();
}

NativeWindow& OverlayWindow::native() { return window_->native(); }

Rect OverlayWindow::frame() const { return window_->native().frame(); }

void OverlayWindow::setFrame(const Rect& frame)
{
    window_->setFrame(frame);
    host_->setSize(frame.size());
}

void OverlayWindow::orderFront()
{
    window_->show();
    host_->update();
}

void OverlayWindow::orderOut() { window_->hide(); }

bool OverlayWindow::isVisible() const { return window_->native().isVisible(); }

double OverlayWindow::alpha() const { return window_->native().alpha(); }

void OverlayWindow::setAlpha(double alpha) { window_->native().setAlpha(alpha); }

void OverlayWindow::fade(double to, double duration, std::function<void()> done)
{
    // A zero or negative duration takes the same jump as a missing compositor.
    if (!backend_->isCompositing() || duration <= 0) {
        window_->native().setAlpha(to);
        if (done)
            MainLoop::main().post(std::move(done));
        return;
    }
    window_->fade(to, duration, SwipeMotion::settleCurve(), std::move(done));
}

void OverlayWindow::makeKey() { window_->native().makeKey(); }

bool OverlayWindow::isKey() const { return window_->native().isKey(); }

void OverlayWindow::setIgnoresPointer(bool ignores)
{
    ignoresPointer_ = ignores;
    window_->native().setIgnoresPointer(ignores);
}

void OverlayWindow::setLevel(WindowLevel level) { window_->native().setLevel(level); }

WindowLevel OverlayWindow::level() const { return window_->native().level(); }

} // namespace ovra
