/*
 * Builds the appearance page as a preview of the selected theme beneath a front layer of controls.
 * body() holds the page back until the menu first needs it; page() then creates the PageState,
 * puts it into its copy of the view and hands that copy to tryOn() and front(), so both work on
 * the same state. Settings changes rebuild the page through an observed wrapper, and arrow
 * notifications step through the themes while the page is showing.
 */
#include "theme-editing/AppearanceView.h"

#include "kit/ThemeFont.h"
#include "menu/AppearanceUI.h"
#include "menu/MenuNavigation.h"
#include "menu/PageHost.h"
#include "overlay/OverlayNotifications.h"
#include "overlay/OverlayView.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "theme-editing/FrontHost.h"
#include "theme-editing/LayoutHandles.h"
#include "theme-editing/ThemeTrash.h"
#include "theme-rendering/ThemeRendering.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "themes/ThemeImages.h"
#include "ui/views/ControlTint.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

constexpr double shuffleLabelTop = 84;
constexpr double dockBottom = 160;
constexpr double dockSideRoom = 56 + 20;
constexpr double customizingRoom = 720;

// Turns the settings' change callback into something a Scope can observe. The changed key is
// dropped, so the observer rebuilds whichever setting was reported.
std::shared_ptr<Observable> observingSettings()
{
    return std::make_shared<ObservedObject>([](std::function<void()> changed) {
        return Settings::standard().observe("", [changed](const std::string&) { changed(); });
    });
}

// Reads the step from the notification's text: "-1" gives -1, while "1x" gives nothing because
// stoi stops after one of its two characters. Text that is no number, or too large for an int,
// makes stoi throw and also gives nothing.
std::optional<int> arrowStep(const Notification& n)
{
    if (!n.object)
        return std::nullopt;
    try {
        size_t used = 0;
        int step = std::stoi(*n.object, &used);
        if (used == n.object->size())
            return step;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

std::string AppearanceView::previewKey()
{
    return ThemeThumbnails::key(selectedTheme(), options(), customImagePath());
}

View AppearanceView::shuffleLabel() const
{
    return Label("A different theme each meeting", "shuffle")
        .font(themeSystemFont(theme, 12, FontWeight::Semibold))
        .foreground(Color::white())
        .padding(EdgeInsets{.top = 6, .leading = 12, .bottom = 6, .trailing = 12})
        .background(Capsule(Color::black().opacity(0.45)));
}

View AppearanceView::tryOn() const
{
    OverlayTheme selected = selectedTheme();
    // The overlay draws its own background only when the selected theme's key differs from the
    // page theme's.
    bool differs = themeKey(selected) != themeKey(theme);
    OverlayView overlay;
    overlay.content = OverlayContent::meeting(sample());
    overlay.theme = selected;
    overlay.options = options();
    overlay.live = false;
    overlay.animate = true;
    // The preview shows the overlay's buttons, but pressing them must do nothing.
    overlay.onJoin = overlay.onSnooze = overlay.onDismiss = [] {};
    overlay.liveness = nav ? nav->appearanceLive() : nullptr;
    overlay.drawsBackground = differs;
    overlay.showsWidgets = false;
    overlay.providers = providers ? providers : &ThemeRendering::providers();
    // The suffix is needed because previewKey() knows nothing of the page theme: a change there
    // can flip drawsBackground while the selected theme stays the same.
    std::string hostID = previewKey() + (differs ? "|differs" : "|same");
    Views layers{
        IsolatedHost(hostID, [overlay] { return overlay.body(); }, [](Point) { return false; }),
        themeID() == "random"
            ? VStack({shuffleLabel().padding(Edge::Top, shuffleLabelTop), Spacer()}).frame(Frame::fill())
            : EmptyView(),
    };
    return ZStack(std::move(layers), Alignment::top())
        .allowsHitTesting(false)
        .id(themeID() + customImagePath());
}

// Stacks the controls from back to front: a clear tap area, the layout handles while customizing,
// the dock, and the side panel. The tap area comes first so that the controls above it get their
// taps before it closes customizing.
View AppearanceView::front(Size page) const
{
    AppearanceView self = *this;
    return Component("AppearanceFront", [self, page](Scope& s) {
        s.observe(self.state);
        s.observe(observingSettings());
        s.observe(ThemeTrash::shared());
        std::shared_ptr<AppearanceUI> ui = self.nav ? self.nav->appearanceUI() : nullptr;
        if (ui)
            s.observe(ui);
        bool customizing = ui && ui->customizing();
        // Until it first opens, the panel (a blurred backdrop as tall as the page) costs nothing.
        if (customizing && self.state)
            self.state->panelMade = true;
        // Stays true after customizing ends, so the panel's content is still there while it closes
        // and when it opens again.
        bool panel = self.state && self.state->panelMade;
        // A page 1600 wide leaves the dock 1524, or 804 while customizing. At 700 wide,
        // customizing gives -96, which is raised to 0 where the dock is built.
        double maxWidth = page.width - dockSideRoom - (customizing ? customizingRoom : 0);
        Views layers{
            Rectangle(Color::clear())
                .contentShape([](Rect r) { return Path::rect(r); })
                .onTapGesture([ui] {
                    if (ui)
                        ui->setCustomizing(false);
                }),
            customizing && editable() ? LayoutHandles{.style = self.style(), .theme = self.theme}.body().frame(page.width, page.height)
                                      : EmptyView(),
            self.dock(std::max(0.0, maxWidth))
                .padding(Edge::Bottom, dockBottom)
                .frame(Frame::fill().align(Alignment::bottom())),
            self.nav ? PageHost(self.nav->sharedPager(), MenuPager::Role::CustomizePanel,
                                AppearanceView::themeKey(self.theme) + (panel ? "|panel" : ""),
                                panel ? self.customizePanel() : EmptyView())
                           .frame(panelWidth, page.height)
                           .frame(Frame::fill().align(Alignment::trailing()))
                     : EmptyView(),
        };
        return ZStack(std::move(layers))
            .frame(page.width, page.height)
            .font(themeSystemFont(self.theme, 13))
            .foreground(self.theme.text.opacity(0.9))
            .environment(controlTint, std::optional<Color>(self.theme.accent))
            .onContinuousHover([self](std::optional<Point> at) {
                // No point means the pointer has left, which must not wake the controls.
                if (at)
                    self.wake();
            })
            .onAppear([self] { self.wake(); })
            .onDisappear([self] { self.cancelFold(); })
            .animation(ViewAnimation::springy(Spring::withResponse(0.35, 1)), customizing);
    });
}

View AppearanceView::body() const
{
    AppearanceView self = *this;
    View page = self.page();
    if (!nav)
        return page;
    // The menu stacks every page at once; this one is built once it is first pulled or opened.
    std::shared_ptr<MenuNavigation> navigation = nav;
    return Component("AppearanceGate", [navigation, page](Scope& s) {
        s.observe(navigation);
        // The flag sits behind a shared pointer and is written directly, so setting it during a
        // build does not go through the state's set().
        bool& opened = *s.state(std::make_shared<bool>(false)).get();
        // Nothing here sets the flag back, so leaving the page does not tear it down.
        if (navigation->showingAppearance() || navigation->pulling() == MenuTab::Appearance)
            opened = true;
        return opened ? page : EmptyView();
    });
}

View AppearanceView::page() const
{
    AppearanceView self = *this;
    return Component("AppearanceView", [self](Scope& s) mutable {
        // Made with the node: the tier starts as the chosen theme's.
        std::shared_ptr<PageState>& held = *s.state(std::make_shared<std::shared_ptr<PageState>>()).get();
        // Runs on the node's first build only; later builds find the same PageState, and with it
        // the error, the panel flag and the arrow listener.
        if (!held) {
            held = std::make_shared<PageState>(tierOf(themeID()));
            // The listener is stored inside the PageState, so a strong pointer in its closure
            // would keep that state alive for good. The navigation is held weakly too, and the
            // copied view gives up its own pointer to it.
            std::weak_ptr<PageState> weak = held;
            AppearanceView stepper = self;
            std::weak_ptr<MenuNavigation> nav = self.nav;
            stepper.nav.reset();
            held->arrows = NotificationCenter::shared().observe(ovraMenuArrow, [weak, nav, stepper](const Notification& n) mutable {
                auto page = weak.lock();
                auto navigation = nav.lock();
                auto step = arrowStep(n);
                // Arrow notifications can arrive while another page shows; those are ignored, as
                // are ones without a readable step.
                if (!page || !navigation || !navigation->showingAppearance() || !step)
                    return;
                // The state is lent to the copy for this one step and dropped again, since the
                // copy lives in the listener that the state owns.
                stepper.state = page;
                stepper.step(*step);
                stepper.state.reset();
            });
        }
        // Must come before the copy below, which carries the state into the preview and the front
        // layer.
        self.state = held;
        s.observe(observingSettings());
        AppearanceView page = self;
        return GeometryReader([page](Size size) {
            Views layers{
                page.tryOn(),
                // A new page size or page theme makes a new front layer.
                FrontHost("front|" + themeKey(page.theme) + "|" + std::to_string(size.width) + "x" +
                              std::to_string(size.height),
                          page.front(size)),
            };
            return ZStack(std::move(layers));
        });
    });
}

} // namespace ovra
