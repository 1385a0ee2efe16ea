#include "overlay/OverlayPanels.h"

#include "kit/PopupShell.h"
#include "overlay/OverlayWindow.h"
#include "ui/Window.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace ovra {

namespace {

struct Lowered {
    Window* window;
    std::uint64_t serial;
    WindowLevel level;
    bool ignoredInput;
};

// The visible overlay windows and popup shells, in the application's window order, lowered.
std::vector<Lowered> lowerAll()
{
    std::vector<Window*> ours;
    for (OverlayWindow* w : OverlayWindow::all())
        ours.push_back(&w->window());
    for (PopupShell* s : PopupShell::all())
        ours.push_back(&s->window());
    std::vector<Lowered> lowered;
    for (Window* w : Window::all())
        if (std::find(ours.begin(), ours.end(), w) != ours.end() && w->native().isVisible())
            lowered.push_back({w, w->serial(), w->native().level(), w->ignoresInput()});
    for (const Lowered& l : lowered) {
        l.window->setIgnoresInput(true);
        if (l.level != WindowLevel::Normal)
            l.window->native().setLevel(WindowLevel::Normal);
    }
    return lowered;
}

// The window still alive (the same one, not a new one at its address).
Window* alive(const Lowered& l)
{
    for (Window* w : Window::all())
        if (w == l.window && w->serial() == l.serial)
            return w;
    return nullptr;
}

enum class Which { All, Visible };

void restore(const std::vector<Lowered>& lowered, Which which)
{
    for (const Lowered& l : lowered) {
        Window* w = alive(l);
        if (!w)
            continue;
        w->setIgnoresInput(l.ignoredInput);
        if (which == Which::Visible && !w->native().isVisible())
            continue;
        if (w->native().level() != l.level)
            w->native().setLevel(l.level);
    }
}

bool running = false;

// Gives the levels back when the panel's coroutine ends or is destroyed.
struct Restorer {
    std::vector<Lowered> lowered;
    Restorer() : lowered(lowerAll()) { running = true; }
    ~Restorer()
    {
        restore(lowered, Which::All);
        running = false;
    }
    Restorer(const Restorer&) = delete;
    Restorer& operator=(const Restorer&) = delete;
};

} // namespace

void OverlayPanels::whileAsking(std::function<void(std::function<void()> done)> ask)
{
    struct Asking {
        std::vector<Lowered> lowered;
        bool restored = false;
    };
    auto asking = std::make_shared<Asking>(Asking{lowerAll()});
    std::function<void()> done = [asking] {
        if (std::exchange(asking->restored, true))
            return;
        restore(asking->lowered, Which::Visible);
    };
    // Not cancelled by `done`: it then finds the levels back and does nothing.
    MainLoop::main().after(askingLimit, done).release();
    try {
        ask(done);
    } catch (...) {
        done();
        throw;
    }
}

Task<void> OverlayPanels::runAboveMenu(std::function<Task<void>()> panel)
{
    if (running)
        co_return;
    Restorer restorer;
    co_await panel();
}

bool OverlayPanels::isRunningPanel() { return running; }

} // namespace ovra
