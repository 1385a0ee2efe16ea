#pragma once

#include "kit/PopupPlacement.h"
#include "platform/Lifetime.h"
#include "platform/Signal.h"
#include "themes/OverlayTheme.h"
#include "ui/views/State.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class PopupShell;
class ViewAnchor;
class ViewHost;
class Window;
struct KeyPress;
struct OverlayTheme;
struct WindowEvent;

// The theme of the popup a view is shown in (none outside popups).
extern const EnvironmentKey<std::optional<OverlayTheme>> popupTheme;

// The view a popup opens from; controls keep one in their state and fill it with `popupAnchor`.
using PopupAnchor = std::shared_ptr<ViewAnchor>;
PopupAnchor makePopupAnchor();
View popupAnchor(View view, const PopupAnchor& anchor);

// What to open: the look, where, how it takes keys and clicks, and its content.
struct PopupRequest {
    PopupPlacement placement;
    bool takesKey = true;
    // Offered key-downs while this popup is the topmost one; true means handled.
    std::function<bool(const KeyPress&)> keys;
    // A click outside every popup may reach the window under it.
    bool passesClicks = false;
    // The card's size; none: the content's fitting size.
    std::optional<Size> size;
    // Runs once, when the center closes this popup for any reason.
    std::function<void()> onDismiss;
    // What the content is built under (the card's theme values go on top); none: an empty one.
    // Presenting from an anchor fills it with the anchor view's when it is none.
    std::shared_ptr<const EnvironmentMap> environment;
};

// The application's one popup manager: a stack of child-window popups over the window they open
// from, an idle pool of up to three shells, the outside-click and key rules. Main thread only.
class PopupCenter {
public:
    static PopupCenter& shared();
    PopupCenter();
    ~PopupCenter();

    // Opens content anchored to a view: keeps the popups under the anchor's own popup (when it is
    // in one), closes the rest without animation. Nothing opens while the anchor is in no window.
    void present(const PopupAnchor& from, const OverlayTheme& theme, PopupRequest request,
                 const std::function<View()>& content);
    // Opens content at the pointer, over the key window, under `environment` (that of the view
    // it opens for).
    void presentAtPointer(const OverlayTheme& theme, PopupPlacement placement, std::function<void()> onDismiss,
                          const std::function<View()>& content,
                          std::shared_ptr<const EnvironmentMap> environment = nullptr);
    // The worker: the parent window, the anchor and screen frames (desktop points), the built content.
    void present(Window& parent, Rect anchor, Rect screen, const OverlayTheme& theme, PopupRequest request,
                 View content);

    // Closes the popup at stack index `from` and every one above it.
    void close(int from, bool animated);
    void closeTopmost(bool animated = true) { close(std::max(count() - 1, 0), animated); }
    // Closes every popup above the one shown in `window`, or every popup when it shows none.
    void dismissAbove(Window* window);
    // Offered a key-down (with the window it arrived at); true consumes it.
    bool handleKey(const WindowEvent& event, Window* window);
    // Prepares an idle shell attached to `window`, so the next popup opens without building one.
    void warmUp(Window* over);

    // Drops the idle shells (before the backend their windows belong to goes).
    void releaseIdle();

    int count() const { return int(stack_.size()); }
    int idleCount() const { return int(idle_.size()); }
    // The window of the popup at stack index i.
    Window& panel(int i);
    // The view host of the popup at stack index i, and its card's frame (desktop points).
    ViewHost& host(int i);
    Rect card(int i) const;
    // Whether a window is a popup's (open or pooled).
    bool isPopupWindow(const Window* window) const;
    // For tests: whether motion is reduced (the desktop's setting by default).
    std::function<bool()> reduceMotion;

private:
    struct Entry;
    std::unique_ptr<PopupShell> takeShell(class WindowBackend& backend);
    void finish(std::unique_ptr<PopupShell> shell);
    void resize(Entry& entry, Size fitting);
    bool clickRule(const WindowEvent& event, Window& window);
    int indexOfPanel(const Window* window) const;
    Rect screenFrameFor(Window& window) const;

    std::vector<std::unique_ptr<PopupShell>> idle_;
    std::vector<std::shared_ptr<Entry>> stack_;
    Subscription clickMonitor_;
    Window* previousKey_ = nullptr;
    Lifetime life_;
};

// The card around a popup's content: fixed at its ideal size, on the theme's popup surface,
// clipped to its rounded corners, in the theme's font, colours and `popupTheme`.
View popupCard(View content, const OverlayTheme& theme);
// 5 for square-button themes, else 12.
double popupCornerRadius(const OverlayTheme& theme);

} // namespace ovra
