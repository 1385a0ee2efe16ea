/*
 * Ties one hosted page to the pager. The surface reports window changes, new sizes and clicks
 * through guarded callbacks, which register the layer, lay the pages out or answer the hit test. A
 * new root goes in at once or waits on a timer, and the move watcher given to the pager can bring
 * a waiting root in early.
 */
#include "menu/PageContainer.h"

#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/Window.h"
#include "ui/views/HostedPage.h"

#include <atomic>

namespace ovra {

namespace {

// Containers take the slots in turn, so the held-back pages of one change spread evenly.
int nextSlot()
{
    static std::atomic<int> made{0};
    // The low three bits of the count: the first eight containers get 0 to 7, the ninth gets 0
    // again.
    return made++ & 7;
}

} // namespace

PageContainer::PageContainer(std::shared_ptr<MenuPager> pager, MenuPager::Role role, View root)
    : pager_(std::move(pager)), role_(role), surface_(std::make_shared<PageSurface>()), slot_(nextSlot())
{
    surface_->setRoot(std::move(root));
    surface_->windowChanged = life_.guard([this](Window* window) { windowChanged(window); });
    surface_->takesPointer = life_.guard([this](Point p) { return takesPointer(p); });
    surface_->resized = life_.guard([this](Size) { pager_->layout(); });
}

PageContainer::~PageContainer()
{
    // The callbacks are cut first, since others may still hold the surface and call into a
    // container half torn down. The direct call below then takes the watcher and the layer back
    // from the pager.
    life_.end();
    surface_->windowChanged = nullptr;
    surface_->takesPointer = nullptr;
    surface_->resized = nullptr;
    if (inWindow_)
        windowChanged(nullptr);
}

void PageContainer::setRoot(View root)
{
    // Drops the waiting root, or the timer would later put an older tree over this one.
    pendingWork_.cancel();
    pending_.reset();
    surface_->setRoot(std::move(root));
}

void PageContainer::deferRoot(View root)
{
    pending_ = std::move(root);
    // Slot 0 waits 1.2 s, slot 7 waits 1.2 + 7 × 0.08 = 1.76 s.
    pendingWork_ = MainLoop::main().after(std::chrono::duration_cast<Duration>(Seconds(deferral + slot_ * slotStep)),
                                          life_.guard([this] { applyPending(); }));
}

void PageContainer::applyPending()
{
    pendingWork_.cancel();
    if (!pending_)
        return;
    // Emptied before setRoot, so a nested call finds nothing left to apply.
    View root = std::move(*pending_);
    pending_.reset();
    surface_->setRoot(std::move(root));
}

void PageContainer::windowChanged(Window* window)
{
    using Role = MenuPager::Role;
    bool in = window != nullptr;
    if (in)
        pager_->setMoveWatcher(this, life_.guard([this] { applyPending(); }));
    else
        pager_->removeMoveWatcher(this);
    if (in)
        pager_->attach(surface_->layer(), role_);
    else if (inWindow_)
        pager_->detach(surface_->layer(), role_);
    // Only the home page supplies the frame clock, and leaving the window takes it away again.
    if (role_ == Role::Home)
        pager_->attachFrameSource(in ? &window->clock() : nullptr);
    if (role_ == Role::Backdrop)
        pager_->backdropInWindow = in;
    inWindow_ = in;
}

bool PageContainer::takesPointer(Point p) const
{
    const LayerRef& hosted = surface_->layer();
    // The layers above are mapped at the current media time, so a page in motion is tested where
    // it is now.
    double t = mediaTime();
    Point w = p;
    if (hosted)
        for (Layer* l = hosted->superlayer(); l && l->superlayer(); l = l->superlayer())
            w = l->toSuperlayer(t).map(w);
    return takesPointerAt(w);
}

bool PageContainer::takesPointerAt(Point windowPoint) const
{
    using Role = MenuPager::Role;
    if (pager_->onWidget(windowPoint))
        return role_ == Role::Backdrop || role_ == Role::Home;
    return pager_->isFront(role_);
}

} // namespace ovra
