#pragma once

#include "ui/WindowBackend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class BehindWindow;
class View;
class ViewHost;
class Window;

// The borderless window of every overlay: a platform window with the view tree of its root view,
// remembering the screen it was made for. A visible one tells the rest of the app that an overlay
// is up.
class OverlayWindow {
public:
    OverlayWindow(WindowBackend& backend, const Screen& screen, WindowLevel level, std::function<View()> root);
    ~OverlayWindow();
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;

    // The `Screen::id` of the screen it was made for.
    std::optional<std::string> displayID;
    // What its blur background shows; taken before the window maps.
    std::shared_ptr<BehindWindow> behind;

    Window& window() { return *window_; }
    ViewHost& host() { return *host_; }
    NativeWindow& native();
    // Every overlay window alive, oldest first.
    static const std::vector<OverlayWindow*>& all();

    Rect frame() const;
    // Moves and resizes the window and its view tree.
    void setFrame(const Rect& frame);
    void orderFront();
    void orderOut();
    bool isVisible() const;
    double alpha() const;
    void setAlpha(double alpha);
    // Animates the alpha on the window's clock; without a compositor it jumps there (alpha would
    // show nothing) and `done` runs on the next turn of the loop.
    void fade(double to, double duration, std::function<void()> done = {});
    void makeKey();
    bool isKey() const;
    void setIgnoresPointer(bool ignores);
    void setLevel(WindowLevel level);
    WindowLevel level() const;

    // Offered every key-down before the view tree; true swallows it.
    std::function<bool(const WindowEvent&)> keyHandler;
    // Offered every scroll and touchpad swipe before the view tree; true swallows it.
    std::function<bool(const WindowEvent&)> scrollHandler;

private:
    WindowBackend* backend_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<ViewHost> host_;
    bool ignoresPointer_ = false;
};

} // namespace ovra
