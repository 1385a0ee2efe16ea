#pragma once

#include "menu/MenuPager.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "ui/views/ViewValue.h"

#include <memory>
#include <optional>

namespace ovra {

class PageSurface;
class Window;

// The hosted tree behind a `PageHost`: registers its layer with the pager under its role while it is
// in a window, shows a new root at once or holds it back (about a second, in one of eight 80 ms
// slots) while its page is not on screen, and takes clicks only while its page is in front.
class PageContainer {
public:
    PageContainer(std::shared_ptr<MenuPager> pager, MenuPager::Role role, View root);
    ~PageContainer();
    PageContainer(const PageContainer&) = delete;
    PageContainer& operator=(const PageContainer&) = delete;

    // Shows a root now.
    void setRoot(View root);
    // Shows a root later; a newer deferral replaces an older one and starts the wait again.
    void deferRoot(View root);
    // Shows the waiting root now, if any.
    void applyPending();

    bool hasPending() const { return pending_.has_value(); }
    // 0…7, fixed for the container: where in the wait its held-back roots land.
    int slot() const { return slot_; }
    static constexpr double deferral = 1.2, slotStep = 0.08;

    MenuPager& pager() { return *pager_; }
    MenuPager::Role role() const { return role_; }
    const std::shared_ptr<PageSurface>& surface() const { return surface_; }
    // Whether a click at a point of the page (its own points) lands here.
    bool takesPointer(Point p) const;
    // The same for a point in window coordinates: widget areas go to the backdrop (which lies inside
    // the home page), everything else to the page in front.
    bool takesPointerAt(Point windowPoint) const;

private:
    void windowChanged(Window* window);

    std::shared_ptr<MenuPager> pager_;
    MenuPager::Role role_;
    std::shared_ptr<PageSurface> surface_;
    std::optional<View> pending_;
    Timer pendingWork_;
    int slot_;
    bool inWindow_ = false;
    Lifetime life_;
};

} // namespace ovra
