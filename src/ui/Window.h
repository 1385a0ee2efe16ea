#pragma once

#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/TimingFunction.h"
#include "ui/WindowBackend.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QImage;

namespace ovra {

// A window that shows a layer tree: its own frame clock drives the compositor, which draws only
// when something changed or animates, and presents the frame to the platform window.
class Window {
public:
    Window(WindowBackend& backend, WindowOptions options, FrameClock::Mode mode = FrameClock::Mode::Loop);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The root layer fills the window.
    const LayerRef& root() const { return root_; }
    FrameClock& clock() { return clock_; }
    Compositor& compositor() { return compositor_; }
    NativeWindow& native() { return *native_; }

    WindowBackend& backend() { return *backend_; }

    void show();
    void hide();
    // Takes the keyboard; the key window is the one whose platform window holds it.
    void makeKey();
    bool isKey() const { return native_->isKey(); }
    static Window* keyWindow();
    // Every window alive, oldest first.
    static const std::vector<Window*>& all();
    void setFrame(const Rect& frame);
    // Fades the whole window's alpha over the desktop, frame by frame on the window's clock.
    void fade(double toAlpha, double duration, TimingFunction timing = TimingFunction::easeInEaseOut(),
              std::function<void()> done = {});

    // Input and exposure from the platform window (an exposure also redraws). Events carry this
    // window and the media time they happened at (unless the platform stamped them, set on arrival).
    // The app-wide `EventMonitor`s see key-downs, pointer-downs and scrolls first.
    void setEventHandler(std::function<void(const WindowEvent&)> handler) { handler_ = std::move(handler); }
    // Takes an event the way the platform window hands one over (monitors, stamping, the input
    // switch and the handler): synthetic input of tool runs comes in here.
    void deliver(const WindowEvent& event);
    // A request to close (see NativeWindow::setCloseRequestHandler); without one the window hides.
    void setCloseRequestHandler(std::function<void()> handler);

    std::uint64_t framesDrawn() const { return drawn_; }

    // While set, pointer, key, scroll and gesture events are dropped (exposures still redraw).
    void setIgnoresInput(bool ignores) { ignoresInput_ = ignores; }
    bool ignoresInput() const { return ignoresInput_; }
    // Unique among the windows of the process, also for a new window at a destroyed one's address.
    std::uint64_t serial() const { return serial_; }

private:
    void frame(double t);
    void followScreen(WindowBackend& backend, const Rect& frame);

    WindowBackend* backend_;
    std::unique_ptr<NativeWindow> native_;
    FrameClock clock_;
    Compositor compositor_;
    LayerRef root_;
    std::uint64_t drawn_ = 0;
    const std::uint64_t serial_;
    bool ignoresInput_ = false;
    bool presentWhole_ = true; // after showing or an exposure the window needs every pixel
    bool presentedSinceShow_ = false;
    struct Fade {
        double from, to, start, duration;
        // A window shown but not yet on screen starts fading in with its first picture, which may
        // take longer than the fade (a large first frame), so the fade is seen; a picture that
        // doesn't come within `pictureWait` seconds is waited for no longer.
        bool waitsForPicture = false;
        TimingFunction timing;
        std::function<void()> done;
    };
    std::optional<Fade> fade_;
    static constexpr double pictureWait = 1.0;
    std::unique_ptr<QImage> backBuffer_;
    std::function<void(const WindowEvent&)> handler_;
};

} // namespace ovra
