#pragma once

#include "platform/Geometry.h"
#include "platform/Signal.h"
#include "ui/CursorShape.h"
#include "ui/Image.h"
#include "ui/Path.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Window;

struct Screen {
    std::string id; // stable while the output is connected
    std::string name;
    Rect frame; // in the desktop's coordinates (points, y down)
    Rect visibleFrame; // without panels and docks
    double scale = 1;
    bool primary = false;
    double refreshRate = 60; // frames a second
    friend bool operator==(const Screen&, const Screen&) = default;
};

// Stacking levels, lowest first.
enum class WindowLevel : int {
    BelowDesktop = -1,
    Normal = 0,
    Floating = 3,
    AboveAll = 100, // over full-screen windows
    PopUp = 101,
    ScreenSaver = 1000,
};

class NativeWindow;
// How the window looks: a bare surface (panels, overlays, popups) or an ordinary window with the
// window manager's title bar and border.
enum class WindowStyle { Borderless, Titled };

struct WindowOptions {
    Rect frame;
    WindowStyle style = WindowStyle::Borderless;
    bool closable = true; // titled windows: the title bar has a close button
    WindowLevel level = WindowLevel::Normal;
    bool allWorkspaces = false; // shown on every workspace
    bool nonActivating = false; // showing it does not take focus from the active app
    bool transparent = true; // per-pixel alpha over the desktop
    std::string title;
    // A child window stacks directly above its parent and moves with it (popups).
    NativeWindow* parent = nullptr;
};

// Input a window received, in the window's points.
struct WindowEvent {
    enum class Type {
        PointerDown, PointerUp, PointerMove, PointerExit, Scroll, KeyDown, KeyUp, Exposed,
        Swipe, // touchpad fingers moving together (three or four)
        Pinch, // touchpad fingers spreading, closing or turning
    };
    // Where a scroll or a touchpad gesture is in its sequence (None: a wheel's notch).
    enum class Phase { None, Began, Changed, Ended, Momentum };
    Type type;
    Point position;
    Point scrollDelta;
    int button = 0;
    int key = 0; // Qt key code
    std::string text;
    unsigned modifiers = 0; // Qt keyboard modifier bits
    Window* window = nullptr; // the window it came to (set by `Window`)
    double timestamp = 0; // media time it happened at (0 until the window sets it on arrival)
    Phase phase = Phase::None;
    int fingers = 0; // gestures
    Point translation; // swipe and pinch: the fingers' movement since the last event, in points
    double magnification = 0; // pinch: change of scale since the last event (+1 = doubled)
    double rotation = 0; // pinch: degrees turned since the last event, clockwise
};

// A borderless top-level window of the platform.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual Rect frame() const = 0;
    virtual void setLevel(WindowLevel level) = 0;
    virtual WindowLevel level() const = 0;
    // Whole-window opacity over the desktop (needs a compositing window manager).
    virtual void setAlpha(double alpha) = 0;
    virtual double alpha() const = 0;
    // Areas (window points) where clicks pass through to what is below; everything when ignoring all.
    virtual void setClickThrough(std::vector<Rect> regions) = 0;
    virtual void setIgnoresPointer(bool ignores) = 0;
    // The pointer's shape while it is over the window.
    virtual void setCursor(CursorShape shape) = 0;
    // Takes the keyboard (a non-activating panel becomes key without activating the app).
    virtual void makeKey() = 0;
    virtual bool isKey() const = 0;
    virtual double scale() const = 0;
    // Shows the damaged pixels of a composited frame (pixels = frame size × scale); the rest of the
    // window keeps what it showed. False when nothing reached the screen (not exposed yet).
    virtual bool present(const Image& frame, const std::vector<Rect>& damagedPixels) = 0;
    virtual void setEventHandler(std::function<void(const WindowEvent&)> handler) = 0;
    // Makes the window a child of another (none: a top-level window again).
    virtual void setParent(NativeWindow* parent) { (void)parent; }
    virtual NativeWindow* parent() const { return nullptr; }
    // Clips what the window shows to a shape in window points (none: the whole window), so the
    // corners of a rounded card show what is below even without a compositing manager.
    virtual void setShape(std::optional<Path> shape) { (void)shape; }
    // The user (or the window manager) asked to close the window: the title bar's button, a
    // close key. The window stays; the handler decides. Without a handler the window hides.
    virtual void setCloseRequestHandler(std::function<void()> handler) = 0;
};

// Windows and screens of the platform: X11 through Qt in the app, a fake in tests.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    virtual std::unique_ptr<NativeWindow> createWindow(const WindowOptions& options) = 0;
    virtual std::vector<Screen> screens() const = 0;
    // The screen of the key window, else the primary screen.
    virtual std::optional<Screen> mainScreen() const = 0;
    virtual std::optional<Screen> screenUnderPointer() const = 0;
    // What the screen shows now (at its scale, this app's windows included), e.g. to blur what
    // lies behind a window about to map. Nothing when it can't be read. Main thread only.
    virtual std::optional<Image> grabScreen(const Screen& screen) = 0;
    // Where the pointer is, in desktop points. Safe from any thread.
    virtual Point pointerPosition() const = 0;
    // The mouse buttons held down now, one bit each (left 1, right 2, middle 4); 0 when none is or
    // it can't be told. Safe from any thread.
    virtual unsigned pressedMouseButtons() const = 0;
    // Called on the main thread after screens come, go or change.
    Subscription observeScreens(std::function<void()> changed) { return screensChanged_.connect(std::move(changed)); }

    // Whether a compositing manager blends windows over the desktop (window alpha works); without
    // one, fades have nothing to show.
    virtual bool isCompositing() const { return true; }

protected:
    // Backends call this on the main thread when the screens changed.
    void screensChanged() const { screensChanged_.send(); }

private:
    Signal<> screensChanged_;
};

// The X11 backend (Qt's xcb platform). Needs a QGuiApplication.
std::unique_ptr<WindowBackend> makeX11WindowBackend();

} // namespace ovra
