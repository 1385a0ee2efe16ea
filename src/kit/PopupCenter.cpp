/*
 * Runs the stack of open popups, where an entry's index is its nesting depth. The public ways to
 * open one first close what doesn't belong under the new popup, then meet in one worker that takes
 * a shell, fills, measures and places it, and pushes an entry. Closing takes entries off the stack
 * from an index upwards and returns their shells to the idle pool. Key and pointer events are
 * judged against that same stack, so it must be up to date before any callback runs.
 */
#include "kit/PopupCenter.h"

#include "kit/PopupShell.h"
#include "kit/ThemeFont.h"
#include "platform/ReduceMotion.h"
#include "platform/Signpost.h"
#include "ui/EventMonitor.h"
#include "ui/Window.h"
#include "ui/views/PopupSurface.h"
#include "ui/views/View.h"
#include "ui/views/ViewAnchor.h"
#include "ui/views/KeyPress.h"
#include "ui/views/ViewHost.h"

#include <algorithm>
#include <cmath>

namespace ovra {

const EnvironmentKey<std::optional<OverlayTheme>> popupTheme{"kit.popupTheme", std::nullopt};

namespace {
constexpr int maxIdle = 3;
constexpr int popUpLevel = int(WindowLevel::PopUp);
// A card is placed anew only when its content's width or height is off by more than this.
constexpr double refitThreshold = 0.5;
} // namespace

PopupAnchor makePopupAnchor() { return std::make_shared<ViewAnchor>(); }

View popupAnchor(View view, const PopupAnchor& anchor) { return anchored(std::move(view), anchor); }

double popupCornerRadius(const OverlayTheme& theme) { return theme.buttonShape == ButtonShape::Square ? 5 : 12; }

View popupCard(View content, const OverlayTheme& theme)
{
    double r = popupCornerRadius(theme);
    PopupLook look{theme.text, theme.palette, theme.buttonShape == ButtonShape::Square,
                   theme.menuSurface == MenuSurface::Glass};
    return content.fixedSize()
        .background(PopupSurface(look))
        .clipShape([r](Rect box) { return Path::roundedRect(box, r, true); })
        .environment(popupTheme, std::optional<OverlayTheme>(theme))
        .font(themeFont(theme, 13))
        .foreground(theme.text);
}

// The stack holds this through a shared pointer and the resize callback through a weak one.
// Anchor, placement and screen are kept so that a resize can compute the card again without the
// view it opened from.
struct PopupCenter::Entry {
    std::unique_ptr<PopupShell> shell;
    Rect anchor;
    PopupPlacement placement;
    Rect screen;
    std::function<void()> onDismiss;
    std::function<bool(const KeyPress&)> keys;
    bool passesClicks = false;
    double radius = 12;
};

PopupCenter& PopupCenter::shared()
{
    // Never destroyed: its shells hold windows, and at exit the window registry may already be gone.
    static auto* center = new PopupCenter;
    return *center;
}

PopupCenter::PopupCenter() : reduceMotion([] { return ReduceMotion::shared().isOn(); }) {}

// Ends the lifetime that the guarded callbacks and fade completions check before they touch this
// center.
PopupCenter::~PopupCenter() { life_.end(); }

// These accessors throw std::out_of_range for a bad index; a negative one turns into a huge
// unsigned value and throws too.
Window& PopupCenter::panel(int i) { return stack_.at(std::size_t(i))->shell->window(); }
ViewHost& PopupCenter::host(int i) { return stack_.at(std::size_t(i))->shell->host(); }
Rect PopupCenter::card(int i) const { return stack_.at(std::size_t(i))->shell->card(); }

// Gives -1 for null, for an ordinary window and for a pooled shell. Callers turn that into "close
// from 0", so a popup opened from an ordinary window replaces the whole stack.
int PopupCenter::indexOfPanel(const Window* window) const
{
    if (!window)
        return -1;
    for (std::size_t i = 0; i < stack_.size(); ++i)
        if (&stack_[i]->shell->window() == window)
            return int(i);
    return -1;
}

bool PopupCenter::isPopupWindow(const Window* window) const
{
    if (indexOfPanel(window) >= 0)
        return true;
    return std::any_of(idle_.begin(), idle_.end(), [&](const auto& s) { return &s->window() == window; });
}

Rect PopupCenter::screenFrameFor(Window& window) const
{
    // A window across two screens belongs to the one holding its centre: spanning x 1800 to 2200
    // with a screen edge at 1920, its centre 2000 picks the right-hand screen. With the centre on
    // no screen, the main screen's frame is used, then the window's own.
    Rect f = window.native().frame();
    Point centre{f.midX(), f.midY()};
    auto screens = window.backend().screens();
    for (const Screen& s : screens)
        if (s.frame.contains(centre))
            return s.frame;
    if (auto main = window.backend().mainScreen())
        return main->frame;
    return f;
}

std::unique_ptr<PopupShell> PopupCenter::takeShell(WindowBackend& backend)
{
    if (idle_.empty())
        return std::make_unique<PopupShell>(backend);
    // Taken from the back, because that is the shell warmUp() attaches ahead of time.
    auto shell = std::move(idle_.back());
    idle_.pop_back();
    return shell;
}

void PopupCenter::present(const PopupAnchor& from, const OverlayTheme& theme, PopupRequest request,
                          const std::function<View()>& content)
{
    Window* window = from ? from->window() : nullptr;
    auto frame = from ? from->screenFrame() : std::nullopt;
    if (!window || !frame)
        return;
    int j = indexOfPanel(window);
    // With three popups open and the anchor in the lowest, j is 0 and popups 1 and 2 close.
    // Without animation their shells are back in the pool at once, ready for the worker to reuse.
    close(j >= 0 ? j + 1 : 0, false);
    if (!request.environment)
        request.environment = from->environment();
    present(*window, *frame, screenFrameFor(*window), theme, std::move(request), content());
}

void PopupCenter::presentAtPointer(const OverlayTheme& theme, PopupPlacement placement, std::function<void()> onDismiss,
                                   const std::function<View()>& content,
                                   std::shared_ptr<const EnvironmentMap> environment)
{
    Window* window = Window::keyWindow();
    if (!window)
        return;
    int j = indexOfPanel(window);
    close(j >= 0 ? j + 1 : 0, false);
    Point p = window->backend().pointerPosition();
    // The pointer replaces whatever point the caller gave; other placements work from the
    // one-point anchor built at the pointer below.
    if (placement.kind == PopupPlacement::Kind::At)
        placement.point = p;
    PopupRequest request;
    request.placement = placement;
    request.takesKey = true;
    request.passesClicks = true;
    request.onDismiss = std::move(onDismiss);
    request.environment = std::move(environment);
    present(*window, {p.x, p.y, 1, 1}, screenFrameFor(*window), theme, std::move(request), content());
}

void PopupCenter::present(Window& parent, Rect anchor, Rect screen, const OverlayTheme& theme, PopupRequest request,
                          View content)
{
    auto interval = Signpost::begin("popup.present");
    auto entry = std::make_shared<Entry>();
    entry->shell = takeShell(parent.backend());
    PopupShell& shell = *entry->shell;
    shell.takesKey = request.takesKey;
    // One level above the parent keeps a nested popup over the popup it opens from: a parent at
    // popUpLevel gets a child at popUpLevel + 1.
    shell.attach(parent, std::max(int(parent.native().level()) + 1, popUpLevel));
    double radius = popupCornerRadius(theme);
    shell.setContent(inheriting(popupCard(std::move(content), theme), std::move(request.environment)));
    // The content has to be set by now, since the fitting size is measured from it.
    Size size = request.size ? *request.size : shell.host().fittingSize();
    Rect card = popupCardFrame(size, anchor, request.placement, screen);
    shell.place(card, radius);
    entry->anchor = anchor;
    entry->placement = request.placement;
    entry->screen = screen;
    entry->onDismiss = std::move(request.onDismiss);
    entry->keys = std::move(request.keys);
    entry->passesClicks = request.passesClicks;
    entry->radius = radius;
    // The entry owns the shell and the shell's host holds this callback, so a strong pointer would
    // keep a closed entry alive in a cycle.
    std::weak_ptr<Entry> weak = entry;
    shell.host().setContentSizeChanged(life_.guard([this, weak](Size fitting) {
        if (auto e = weak.lock())
            resize(*e, fitting);
    }));
    shell.onKey = life_.guard([this, window = &shell.window()](const WindowEvent& e) { return handleKey(e, window); });
    stack_.push_back(entry);
    if (request.takesKey) {
        // Only the first popup of a stack records the window to return to, and it does so before
        // taking the key itself. Nested popups would otherwise record a popup's window.
        if (stack_.size() == 1) {
            Window* key = Window::keyWindow();
            previousKey_ = key ? key : &parent;
        }
        shell.window().makeKey();
    }
    shell.popIn(popupOrigin(anchor, card, request.placement), parent.native().alpha(), reduceMotion && reduceMotion());
    // One monitor serves the whole stack; close() disconnects it when the last popup goes.
    if (!clickMonitor_.connected())
        clickMonitor_ = EventMonitor::add(EventMonitor::PointerDown | EventMonitor::Scroll,
                                          [this](const WindowEvent& e, Window& w) { return clickRule(e, w); });
    Signpost::end("popup.present", interval);
}

void PopupCenter::resize(Entry& entry, Size fitting)
{
    Rect c = entry.shell->card();
    if (std::abs(fitting.width - c.width) <= refitThreshold && std::abs(fitting.height - c.height) <= refitThreshold)
        return;
    // The full placement runs first, then its y may be overridden. With a screen from 0 to 800, a
    // card at y 600 growing to a height of 300 moves up to 800 - 12 - 300 = 488, while one at y
    // 104 stays where it is.
    Rect card = popupCardFrame(fitting, entry.anchor, entry.placement, entry.screen);
    // A card under its anchor (or beside it) keeps its top edge as it grows or shrinks.
    if (entry.placement.kind == PopupPlacement::Kind::Beside || c.minY() >= entry.anchor.maxY() - 1)
        card.y = std::min(std::max(c.minY(), entry.screen.minY() + 12), entry.screen.maxY() - 12 - card.height);
    entry.shell->place(card, entry.radius);
}

void PopupCenter::finish(std::unique_ptr<PopupShell> shell)
{
    if (int(idle_.size()) < maxIdle) {
        shell->park();
        idle_.push_back(std::move(shell));
    }
    // Otherwise the shell (and its window) goes.
}

void PopupCenter::close(int from, bool animated)
{
    if (from < 0 || from >= count())
        return;
    // The entries leave the stack before any callback runs, so an onDismiss that opens or closes
    // popups sees only those that remain. The copies keep the removed entries alive until the loop
    // is done.
    std::vector<std::shared_ptr<Entry>> removed(stack_.begin() + from, stack_.end());
    stack_.erase(stack_.begin() + from, stack_.end());
    if (stack_.empty())
        clickMonitor_.disconnect();
    // Topmost first, so a nested popup is dismissed before the one it was opened from.
    std::reverse(removed.begin(), removed.end());
    for (auto& entry : removed) {
        // Read now, because the shell is handed on below and the entry no longer has it.
        bool wasKey = entry->shell->window().isKey();
        // The shell may be reused for another popup, so it must not go on reporting to this entry.
        entry->shell->host().setContentSizeChanged({});
        entry->shell->onKey = {};
        if (animated && !(reduceMotion && reduceMotion())) {
            // The fade's completion takes over ownership. If the center has gone by then, the
            // shell is simply destroyed instead of pooled.
            PopupShell* raw = entry->shell.release();
            auto life = life_.token();
            raw->window().fade(0, 0.12, TimingFunction::easeIn(), [this, raw, life] {
                std::unique_ptr<PopupShell> shell(raw);
                if (life)
                    finish(std::move(shell));
            });
        } else {
            finish(std::move(entry->shell));
        }
        if (wasKey) {
            // The key goes to the popup now on top if it takes keys, else to the recorded window,
            // which may have been destroyed meanwhile and is looked up among the live ones first.
            if (!stack_.empty() && stack_.back()->shell->takesKey)
                stack_.back()->shell->window().makeKey();
            else if (previousKey_ && std::count(Window::all().begin(), Window::all().end(), previousKey_))
                previousKey_->makeKey();
        }
        if (entry->onDismiss)
            entry->onDismiss();
    }
}

void PopupCenter::dismissAbove(Window* window)
{
    int i = indexOfPanel(window);
    close(i >= 0 ? i + 1 : 0, true);
}

bool PopupCenter::handleKey(const WindowEvent& e, Window* window)
{
    if (stack_.empty() || e.type != WindowEvent::Type::KeyDown)
        return false;
    // Escape is handled before the popup's own key function, which therefore never sees it.
    if (e.key == keys::Escape) {
        closeTopmost(true);
        return true;
    }
    // The function is copied out of the entry, since a key that closes the popup can destroy the
    // entry while the function is still running.
    if (auto keysFn = stack_.back()->keys; keysFn && keysFn(KeyPress{e.key, e.text, e.modifiers}))
        return true;
    // A key that arrived at a popup's window goes on to its content. At another window, the
    // navigation keys below are swallowed so that they don't act beneath the open popup.
    if (indexOfPanel(window) >= 0)
        return false;
    switch (e.key) {
    case keys::Left: case keys::Right: case keys::Up: case keys::Down:
    case keys::Return: case keys::Tab: case keys::Enter: return true;
    default: return false;
    }
}

bool PopupCenter::clickRule(const WindowEvent& e, Window& window)
{
    if (stack_.empty())
        return false;
    bool scroll = e.type == WindowEvent::Type::Scroll;
    for (std::size_t j = 0; j < stack_.size(); ++j) {
        PopupShell& shell = *stack_[j]->shell;
        // The position is tested against the card's size from the window's origin. A hit in card j
        // closes only the popups above it, and a scroll there closes none.
        if (&shell.window() == &window && Rect{0, 0, shell.card().width, shell.card().height}.contains(e.position)) {
            if (!scroll)
                close(int(j) + 1, true);
            return false;
        }
    }
    // A scroll outside the cards is swallowed and leaves the popups open.
    if (scroll)
        return true;
    // Worked out before close() empties the stack. One popup that doesn't pass clicks is enough to
    // swallow the click for all.
    bool allPass = std::all_of(stack_.begin(), stack_.end(), [](const auto& entry) { return entry->passesClicks; });
    close(0, true);
    return !allPass;
}

void PopupCenter::warmUp(Window* over)
{
    // Builds at most one shell, and only when the pool is empty and fewer than two popups are
    // open.
    if (idle_.empty() && stack_.size() < 2 && over) {
        auto shell = std::make_unique<PopupShell>(over->backend());
        shell->setContent(Text(" ").fixedSize());
        shell->window().setFrame({-20000, -20000, 360, 420});
        shell->park();
        idle_.push_back(std::move(shell));
    }
    // A popup's own window is never used as the parent here, whether it is open or pooled.
    if (!over || isPopupWindow(over) || idle_.empty())
        return;
    PopupShell& shell = *idle_.back();
    if (shell.parent() == over)
        return;
    shell.attach(*over, std::max(int(over->native().level()) + 1, popUpLevel));
}

} // namespace ovra

namespace ovra {
// Open popups and shells still fading out are not in the pool and are unaffected.
void PopupCenter::releaseIdle() { idle_.clear(); }
} // namespace ovra
