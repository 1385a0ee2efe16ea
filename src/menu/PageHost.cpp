/*
 * Keeps one PageContainer for each page node and decides on every run whether its tree must be
 * replaced, and whether now or later. The key and scheme of the newest root are noted even when
 * that root is only deferred, so a run with the same pair doesn't start the wait again.
 */
#include "menu/PageHost.h"

#include "menu/PageContainer.h"
#include "ui/views/ColorScheme.h"
#include "ui/views/HostedPage.h"
#include "ui/views/Liveness.h"
#include "ui/views/State.h"

namespace ovra {

namespace {

// What the last root was built from.
struct Coordinator {
    std::optional<std::string> key;
    std::optional<ColorScheme> scheme;
    std::shared_ptr<PageContainer> container;
};

} // namespace

View PageHost(std::shared_ptr<MenuPager> pager, MenuPager::Role role, std::optional<std::string> key, View content)
{
    return Component("PageHost", [pager, role, key, content](Scope& s) {
        auto coordinator = s.state(std::make_shared<Coordinator>()).get();
        ColorScheme scheme = s.environment(colorScheme);
        // The hosted tree starts a fresh environment: the scheme and the window's liveness go in.
        View root = withWindowLiveness(content.environment(colorScheme, scheme), s.environment(windowLiveness));
        Coordinator& c = *coordinator;
        if (!c.container) {
            c.key = key;
            c.scheme = scheme;
            c.container = std::make_shared<PageContainer>(pager, role, root);
        } else if (!(key && key == c.key && c.scheme == scheme)) {
            c.key = key;
            c.scheme = scheme;
            // Only a keyed page that is in a window but not showing can wait; without a key the
            // content has to follow every run.
            if (!key || !c.container->surface()->window() || pager->isShowing(role))
                c.container->setRoot(root);
            else
                c.container->deferRoot(root);
        }
        return HostedPage(c.container->surface());
    });
}

} // namespace ovra
