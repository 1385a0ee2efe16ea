#pragma once

#include "platform/Geometry.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

class ViewHost;
class Window;
class WindowBackend;
struct WindowEvent;
struct OverlayTheme;

// One reusable popup window: a borderless, non-activating child window whose view host draws the
// card at the window's top-left corner. The window only grows; outside the card it shows nothing
// (its shape is the rounded card).
class PopupShell {
public:
    explicit PopupShell(WindowBackend& backend);
    ~PopupShell();
    PopupShell(const PopupShell&) = delete;
    PopupShell& operator=(const PopupShell&) = delete;

    Window& window() { return *window_; }
    // Every shell alive, oldest first.
    static const std::vector<PopupShell*>& all();
    ViewHost& host() { return *host_; }
    // The window this shell is a child of (none until first attached).
    Window* parent() const;
    // Makes the shell a child of `parent` at `level` (the level written only when it differs).
    void attach(Window& parent, int level);
    // Shows the content (already wrapped in the card) in the host.
    void setContent(View content);
    // Puts the card at `card` (desktop points); the window grows to hold it, never shrinks.
    void place(Rect card, double cornerRadius);
    // The card's frame in desktop points.
    Rect card() const { return card_; }
    // Grows the card from `origin` (its own points) over a short spring, fading the window in.
    void popIn(Point origin, double alpha, bool reduceMotion);
    // Invisible and click-through, for the idle pool.
    void park();

    bool takesKey = false;
    // Offered every key-down of the shell's window first; true consumes it.
    std::function<bool(const WindowEvent&)> onKey;

private:
    std::unique_ptr<Window> window_;
    std::unique_ptr<ViewHost> host_;
    View content_;
    Rect card_;
    Window* parent_ = nullptr;
};

} // namespace ovra
