/*
 * Connects an updater to the application through closures: two let it ask about the overlay and
 * the next meeting, one tells it that the overlay closed, and one draws its settings section. They
 * hold plain pointers, so the delegate and the updater must outlive their use.
 */
#include "app/UpdateWiring.h"

#include "app/AppDelegate.h"
#include "calendar/Scheduler.h"
#include "menu/MenuSlots.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayHooks.h"
#include "service/UpdateSection.h"

namespace ovra {

std::unique_ptr<Updater> installUpdater(AppDelegate& delegate, Updater::Services services, Updater::Build build)
{
    AppDelegate* shell = &delegate;
    services.overlayVisible = [shell] { return !shell->overlay().windows().empty(); };
    auto updater = std::make_unique<Updater>(std::move(services), std::move(build));
    updater->meetingSoon = [shell] {
        SystemTime now = MainLoop::main().now();
        std::optional<Meeting> next = shell->scheduler().nextMeeting(now);
        return Updater::isMeetingSoon(now, shell->scheduler().pausedUntil(),
                                      next ? std::optional<SystemTime>(next->start) : std::nullopt, shell->leadMinutes());
    };
    // The object stays at this address when the unique_ptr is moved to the caller.
    Updater* raw = updater.get();
    OverlayHooks& hooks = delegate.overlayHooks();
    // The earlier hook is moved into the new one and runs first, so installing the updater doesn't
    // displace it.
    hooks.overlayClosed = [raw, closed = std::move(hooks.overlayClosed)] {
        if (closed)
            closed();
        raw->overlayClosed();
    };
    MenuSlots::shared().updates = [raw](const OverlayTheme& theme) { return UpdateSection{theme, raw}.body(); };
    return updater;
}

void uninstallUpdater() { MenuSlots::shared().updates = nullptr; }

} // namespace ovra
