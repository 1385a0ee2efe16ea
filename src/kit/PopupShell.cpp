/*
 * Keeps a window and its view host together so that one popup window can serve many popups. A
 * showing runs through attach(), setContent(), place() and popIn(), and park() ends it. popIn()
 * reads the card size that place() stored, so place() has to come before it. A registry lists the
 * shells from construction to destruction.
 */
#include "kit/PopupShell.h"

#include "ui/Animation.h"
#include "ui/Spring.h"
#include "ui/Transaction.h"
#include "ui/Window.h"
#include "ui/views/ViewHost.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

WindowOptions shellOptions()
{
    WindowOptions o;
    o.frame = {0, 0, 1, 1};
    o.level = WindowLevel::PopUp;
    o.nonActivating = true;
    o.transparent = true;
    return o;
}

} // namespace

namespace {
std::vector<PopupShell*>& registry()
{
    // Never destroyed: shells kept by other statics (the popup centre) leave it at exit, after a
    // function-local vector made at the first shell would already be gone.
    static auto* shells = new std::vector<PopupShell*>;
    return *shells;
}
} // namespace

PopupShell::PopupShell(WindowBackend& backend)
    : window_(std::make_unique<Window>(backend, shellOptions())), content_(EmptyView())
{
    host_ = std::make_unique<ViewHost>([this] { return content_; }, Size{1, 1});
    host_->attach(*window_);
    window_->setEventHandler([this](const WindowEvent& e) {
        // A key that onKey declines, and every other event, goes on to the view host.
        if (e.type == WindowEvent::Type::KeyDown && onKey && onKey(e))
            return;
        host_->handle(e);
    });
    window_->native().setAlpha(0);
    window_->native().setIgnoresPointer(true);
    registry().push_back(this);
}

const std::vector<PopupShell*>& PopupShell::all() { return registry(); }

PopupShell::~PopupShell()
{
    std::erase(registry(), this);
    // The host is attached to the window, so it is destroyed first.
    host_.reset();
    window_.reset();
}

Window* PopupShell::parent() const
{
    // parent_ may point to a window that is already gone, so it is only compared by address with
    // the living ones.
    const auto& all = Window::all();
    return std::find(all.begin(), all.end(), parent_) != all.end() ? parent_ : nullptr;
}

void PopupShell::attach(Window& parent, int level)
{
    if (WindowLevel(level) != window_->native().level())
        window_->native().setLevel(WindowLevel(level));
    // The native link is checked too, since it can differ from parent_. The shell turns invisible
    // before it changes parent, and popIn() brings the alpha back.
    if (parent_ != &parent || window_->native().parent() != &parent.native()) {
        window_->native().setAlpha(0);
        window_->native().setParent(&parent.native());
        parent_ = &parent;
    }
}

void PopupShell::setContent(View content)
{
    content_ = std::move(content);
    host_->setRoot([this] { return content_; });
    host_->update();
}

void PopupShell::place(Rect card, double cornerRadius)
{
    card_ = card;
    Rect f = window_->native().frame();
    // A 300×200 window given a 250×240 card becomes 300×240, while the host and the shape take the
    // card's own size.
    double w = std::max(f.width, card.width), h = std::max(f.height, card.height);
    window_->setFrame({card.x, card.y, w, h});
    host_->setSize(card.size());
    window_->native().setShape(Path::roundedRect({0, 0, card.width, card.height}, cornerRadius, true));
    host_->update();
}

void PopupShell::popIn(Point origin, double alpha, bool reduceMotion)
{
    window_->native().setIgnoresPointer(false);
    window_->show();
    const LayerRef& layer = host_->layer();
    {
        Transaction::Scope quiet;
        Transaction::setDisableActions(true);
        Size s = card_.size();
        // The anchor point is a fraction of the card: origin (50, 0) on a 200×100 card gives
        // (0.25, 0). A zero side uses 0 to avoid dividing by it.
        layer->setAnchorPoint({s.width > 0 ? origin.x / s.width : 0, s.height > 0 ? origin.y / s.height : 0});
        layer->setFrame({0, 0, s.width, s.height});
    }
    if (reduceMotion) {
        window_->native().setAlpha(alpha);
        return;
    }
    window_->fade(alpha, 0.14, TimingFunction::easeOut());
    layer->addAnimation(Animation::spring("transform.scale", Spring::withDuration(0.2, 0), 0.965, 1.0), "popIn");
}

void PopupShell::park()
{
    host_->layer()->removeAllAnimations();
    setContent(EmptyView());
    window_->native().setAlpha(0);
    window_->native().setIgnoresPointer(true);
    window_->hide(); // without a compositor an alpha-0 window still shows: keep it unmapped
    // Dropping the handler frees what it captured and keeps it from receiving keys in the shell's
    // next use.
    onKey = {};
    takesKey = false;
}

} // namespace ovra
