/*
 * Joins a platform window, a frame clock and a compositor into one redraw loop. Showing and
 * exposures ask the compositor for a frame and fades ask the clock; frame() then steps the fade's
 * alpha before it draws into a kept back buffer and presents the damage. Platform events run
 * through deliver() to the app-wide monitors and then the window's handler. The state shared by
 * these paths is whether the next present must cover the whole window and whether a picture has
 * appeared since the last show.
 */
#include "ui/Window.h"

#include "ui/EventMonitor.h"
#include "ui/QtBridge.h"

#include <algorithm>

#include <cmath>

namespace ovra {

namespace {
std::vector<Window*>& registry()
{
    static std::vector<Window*> windows;
    return windows;
}
std::uint64_t nextSerial()
{
    static std::uint64_t serial = 0;
    // The first serial is 1, so 0 is never a window's.
    return ++serial;
}
} // namespace

const std::vector<Window*>& Window::all() { return registry(); }

Window* Window::keyWindow()
{
    for (Window* w : registry())
        if (w->native_->isKey())
            return w;
    return nullptr;
}

void Window::makeKey() { native_->makeKey(); }

Window::Window(WindowBackend& backend, WindowOptions options, FrameClock::Mode mode)
    : backend_(&backend), native_(backend.createWindow(options)), clock_(mode), compositor_(&clock_), root_(Layer::make()),
      serial_(nextSerial())
{
    followScreen(backend, options.frame);
    root_->setAnchorPoint({0, 0});
    root_->setBounds({0, 0, options.frame.width, options.frame.height});
    clock_.setFrameHandler([this](double t) { frame(t); });
    compositor_.setRoot(root_);
    native_->setEventHandler([this](const WindowEvent& e) { deliver(e); });
    registry().push_back(this);
}

void Window::deliver(const WindowEvent& e)
{
    if (e.type == WindowEvent::Type::Exposed) {
        presentWhole_ = true;
        compositor_.layerTreeNeedsFrame();
    } else if (ignoresInput_) {
        return;
    }
    WindowEvent stamped = e;
    stamped.window = this;
    if (stamped.timestamp == 0)
        stamped.timestamp = mediaTime();
    // A monitor that takes the event ends it here: the handler does not see it.
    if (EventMonitor::dispatch(stamped, *this))
        return;
    if (handler_)
        handler_(stamped);
}

void Window::setCloseRequestHandler(std::function<void()> handler) { native_->setCloseRequestHandler(std::move(handler)); }

Window::~Window()
{
    std::erase(registry(), this);
    // The callbacks capture `this`, so they are detached before the members go.
    clock_.setFrameHandler({});
    native_->setEventHandler({});
    native_->setCloseRequestHandler({});
}


// The frame clock ticks at the refresh rate of the screen holding the window's centre.
void Window::followScreen(WindowBackend& backend, const Rect& frame)
{
    // With the centre on no screen the loop finds nothing and the clock keeps its rate.
    Point centre{frame.midX(), frame.midY()};
    for (const Screen& screen : backend.screens())
        if (screen.frame.contains(centre)) {
            clock_.setFramesPerSecond(screen.refreshRate);
            return;
        }
}

void Window::show()
{
    if (!native_->isVisible())
        presentedSinceShow_ = false;
    native_->show();
    presentWhole_ = true;
    compositor_.layerTreeNeedsFrame();
}

void Window::hide()
{
    native_->hide();
    // A fade cut off here never calls its `done`, and the alpha stays where it had got to.
    fade_.reset();
}

void Window::setFrame(const Rect& frame)
{
    native_->setFrame(frame);
    followScreen(*backend_, frame);
    root_->setBounds({0, 0, frame.width, frame.height});
}

void Window::fade(double toAlpha, double duration, TimingFunction timing, std::function<void()> done)
{
    // Starting from the current alpha lets a new fade take over a running one without a jump; the
    // replaced fade's `done` is dropped.
    double from = native_->alpha(), to = std::clamp(toAlpha, 0.0, 1.0);
    fade_ = Fade{from, to, mediaTime(), std::max(duration, 0.0), to > from && native_->isVisible() && !presentedSinceShow_,
                 timing, std::move(done)};
    clock_.requestFrame();
}

void Window::frame(double t)
{
    if (fade_ && fade_->waitsForPicture) {
        if (t - fade_->start >= pictureWait || !native_->isVisible()) {
            fade_->waitsForPicture = false;
            fade_->start = t;
        }
        clock_.requestFrame();
    }
    if (fade_ && !fade_->waitsForPicture) {
        // With start 10.0 and duration 0.2, t = 10.05 gives f = 0.25; a zero duration goes
        // straight to 1 instead of dividing by it.
        double f = fade_->duration > 0 ? std::clamp((t - fade_->start) / fade_->duration, 0.0, 1.0) : 1.0;
        native_->setAlpha(fade_->from + (fade_->to - fade_->from) * fade_->timing.value(f));
        if (f >= 1) {
            // Moved out first, because the reset destroys the Fade that holds it.
            auto done = std::move(fade_->done);
            fade_.reset();
            if (done)
                MainLoop::main().post(std::move(done));
        } else {
            clock_.requestFrame();
        }
    }
    // The fade is stepped above this return, since alpha changes even when no layer needs drawing.
    if (!native_->isVisible() || !compositor_.needsFrame())
        return;
    Rect f = native_->frame();
    double scale = native_->scale();
    int w = std::max(1, int(std::ceil(f.width * scale))), h = std::max(1, int(std::ceil(f.height * scale)));
    // A buffer of a size the compositor has not drawn gets a whole frame, every pixel written: it
    // needs no clearing first.
    if (!backBuffer_ || backBuffer_->width() != w || backBuffer_->height() != h)
        backBuffer_ = std::make_unique<QImage>(makeUnclearedSurface(w, h));
    std::vector<Rect> damage = compositor_.renderDamaged(*backBuffer_, scale, t);
    if (presentWhole_) {
        damage = {Rect(0, 0, w, h)};
        presentWhole_ = false;
    }
    ++drawn_;
    // present() must stand before the flag test, or the short circuit would stop presenting after
    // the first picture.
    if (!damage.empty() && native_->present(Image(*backBuffer_, scale), damage) && !presentedSinceShow_) {
        presentedSinceShow_ = true;
        if (fade_ && fade_->waitsForPicture) {
            fade_->waitsForPicture = false;
            // Read anew rather than taken from t, so the time spent drawing the first picture does
            // not eat into the fade.
            fade_->start = mediaTime();
            clock_.requestFrame();
        }
    }
}

} // namespace ovra
