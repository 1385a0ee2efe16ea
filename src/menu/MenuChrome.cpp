/*
 * Builds the parts around the menu's pages: the home page with its clock, agenda, calendar and
 * corner controls, and the settings sidebar with its banners. home() passes the available size to
 * stage(), which measures the clock and the agenda, turns the sizes into rectangles, hands these
 * to the shared pager and places one host per role in them. Measuring lays out a view off to the
 * side, so its results are kept in static maps under keys naming what is shown. Components observe
 * the scheduler, the accounts and the navigation, so each part rebuilds when what it shows
 * changes.
 */
#include "menu/MenuChrome.h"

#include "calendar-views/CalendarCard.h"
#include "calendar-views/UpNextCard.h"
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "menu/MenuNavigation.h"
#include "menu/MenuSlots.h"
#include "menu/EditWidgetsButton.h"
#include "menu/NavFade.h"
#include "menu/PageHost.h"
#include "platform/NotificationCenter.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/HomeParts.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ovra {

using Role = MenuPager::Role;

namespace {

const Color orange = Color::rgb(1, 0.584, 0);

// The menu's calendar page: one page model for the menu's life, drawn with the shown theme.
struct CardSlot {
    std::unique_ptr<CalendarCard> card;
    // The theme the card was last given; comparing keys keeps setTheme() to real changes.
    std::string themeKey;
};

View calendarCard(Scheduler& scheduler, CalendarAuth& auth, const OverlayTheme& theme,
                  const std::shared_ptr<MenuNavigation>& nav, std::function<void()> onClose)
{
    std::weak_ptr<MenuNavigation> weak = nav;
    return Component("MenuCalendarCard", [&scheduler, &auth, theme, weak, onClose](Scope& s) {
        // The state keeps the first slot it was given, so the card made in it outlives rebuilds;
        // the empty slot made on a later run is dropped.
        auto slot = s.state(std::make_shared<CardSlot>()).get();
        std::string key = MenuOverlayView::themeKey(theme);
        if (!slot->card) {
            CalendarCard::Actions actions;
            // Active only while the calendar shows and the appearance page doesn't; a navigation
            // that is gone counts as inactive.
            actions.isActive = [weak] {
                auto nav = weak.lock();
                return nav && nav->showingCalendar() && !nav->showingAppearance();
            };
            actions.onSideways = [weak](bool sideways) {
                if (auto nav = weak.lock())
                    nav->calendarScrolls = sideways;
            };
            // The actions are handed over once, when the card is made; later rebuilds pass on
            // nothing but a new theme.
            actions.onClose = onClose;
            slot->card = std::make_unique<CalendarCard>(scheduler, auth, Settings::standard(), theme, std::move(actions));
            slot->themeKey = key;
        } else if (slot->themeKey != key) {
            slot->themeKey = key;
            slot->card->setTheme(theme);
        }
        return slot->card->body();
    });
}

// A slot that another part of the program fills: the page says what comes there.
View placeholder(const OverlayTheme& theme, std::string title, std::string line)
{
    return VStack(Spacing(6), HAlign::Center,
                  {Text(std::move(title)).font(themeFont(theme, 17, FontWeight::Semibold)).foreground(theme.text.opacity(0.8)),
                   Text(std::move(line))
                       .font(themeFont(theme, 13))
                       .foreground(theme.text.opacity(0.5))
                       .multilineAlignment(HAlign::Center)})
        .padding(24)
        .frame(Frame::fill())
        .background(RoundedRectangle(18, theme.text.opacity(0.05)));
}

} // namespace

std::string pauseFormat(SystemTime end)
{
    // The weekday is added only when the pause ends on another day: an end at 18:30 today shows
    // just the time, the same hour tomorrow has its short weekday with it. The j leaves 12 or 24
    // hours to the locale.
    bool today = LocalCalendar::sameDay(end, OvraClock::now());
    return DateFormats::skeleton(today ? "jmm" : "EEE jmm").format(end);
}

// True when the sidebar has something to tell: the shortcut is on without keyboard access, setup
// is unfinished, or the diagnostics question is due. An unset asksDiagnostics hook counts as no
// question.
bool MenuChrome::showBanner() const
{
    if (shortcutOn && !hasAccess)
        return true;
    const MenuSlots& slots = MenuSlots::shared();
    return !setupDone || (slots.asksDiagnostics && slots.asksDiagnostics());
}

View MenuChrome::clock(bool compact) const
{
    OverlayTheme t = theme;
    return LivePeriodic(OvraClock::now(), 1, [t, compact](const LiveTick& tick) {
        // An overridden time stands still whatever the tick says. Otherwise the offset in seconds
        // is added to the tick: 10:00:00 with an offset of 90 is 10:01:30, shown as 10:01.
        SystemTime now = OvraClock::override ? *OvraClock::override
                                             : tick.date + std::chrono::duration_cast<Duration>(Seconds(OvraClock::offset));
        // Digits of equal width keep the time from shifting sideways as it changes.
        Font timeFont = Font::system(compact ? 68 : 104, FontWeight::Thin, t.countdownFont).withMonospacedDigits();
        return VStack(Spacing(compact ? 2 : 4), compact ? HAlign::Leading : HAlign::Center,
                      {Text(DateFormats::skeleton("jmm").format(now)).font(timeFont).lineLimit(1),
                       Text(DateFormats::skeleton("EEEEMMMMd").format(now))
                           .font(Font::system(compact ? 17 : 21, FontWeight::Medium, t.font))
                           .opacity(0.6)
                           .lineLimit(1)})
            .foreground(t.text)
            .shadow(t.accent.opacity(t.glow / 2), compact ? 18 : 24);
    });
}

namespace {

// The view's fitting size at its ideal size, rounded up to whole points, kept under `key` (at most
// 65 kept; the lot is dropped past that).
Size measuredOnce(std::map<std::string, Size>& measured, const std::string& key, const std::function<View()>& content)
{
    // A hit returns before any view is built, which is why the content comes as a function and not
    // as a finished view.
    if (auto it = measured.find(key); it != measured.end())
        return it->second;
    // A throwaway host offers 2000 by 1000 points, and fixedSize() makes the view take its ideal
    // size instead of filling them.
    ViewHost probe([&content] { return content().fixedSize(); }, {2000, 1000});
    probe.update();
    Size s = probe.fittingSize();
    // Rounded up, so the frame made from it can't be a fraction too small for the text: 311.2 by
    // 84 becomes 312 by 84.
    Size size{std::ceil(s.width), std::ceil(s.height)};
    // Checked before inserting: at 64 entries one more is added and makes 65; the next new key
    // then empties the map and is left as the only one.
    if (measured.size() > 64)
        measured.clear();
    measured[key] = size;
    return size;
}

} // namespace

Size MenuChrome::clockSize(bool compact) const
{
    // Measured once per theme, size and shown text: the home page rebuilds with every navigation change.
    static std::map<std::string, Size> measured;
    SystemTime now = OvraClock::now();
    // The map is shared by all instances, so the key must name whatever alters the size: the
    // theme, the font sizes chosen by compact, and both texts as formatted. A new minute therefore
    // means a new measurement.
    std::string key = MenuOverlayView::themeKey(theme) + (compact ? "|compact|" : "|big|") +
                      DateFormats::skeleton("jmm").format(now) + "|" + DateFormats::skeleton("EEEEMMMMd").format(now);
    return measuredOnce(measured, key, [this, compact] { return clock(compact); });
}

Size MenuChrome::agendaSize() const
{
    // Without both services there is no agenda to measure, yet stage() still needs a size to work
    // out its rectangles.
    if (!scheduler || !auth)
        return {560, 260};
    // Measured again when what the agenda shows may have changed: its meetings, the next one, the accounts.
    static std::map<std::string, Size> measured;
    auto next = scheduler->nextMeeting(OvraClock::now());
    // The revision count and the next meeting's id stand for the meetings themselves, which keeps
    // the key short. With no next meeting the id is empty, and sample data gets a key of its own.
    std::string key = MenuOverlayView::themeKey(theme) + "|" + std::to_string(scheduler->visibleRevisionCount()) + "|" +
                      (next ? next->id : std::string()) + "|" + std::to_string(auth->accounts().size()) +
                      (scheduler->isSample() ? "|sample" : "");
    return measuredOnce(measured, key, [card = UpNextCard{*scheduler, *auth, theme, {}}] { return card.body(); });
}

// Lays out the clocks, the calendar and the agenda for a page of this size. It also updates the
// shared pager and the home parts, so building the view has effects outside it.
View MenuChrome::stage(Size page) const
{
    auto pager = nav->sharedPager();
    std::string key = MenuOverlayView::themeKey(theme);
    Size agendaSize = this->agendaSize();
    // Both clock sizes go in, since the large and the compact clock each get a rectangle of their
    // own.
    MenuPager::Morph m = MenuOverlayView::morph(page, clockSize(false), clockSize(true), agendaSize);
    // The pager gets the same rectangles that frame the hosts below, so the two agree on where
    // each role sits.
    pager->setMorph(m);
    // Home widgets and scene props keep clear of the clock and the agenda.
    HomeParts::shared().set(m.clock.united(m.agenda), page);
    // Offsets count from the top left corner, which is why the stack below is aligned there: a
    // rectangle at (40, 60) measuring 300 by 90 becomes a frame of that size, moved 40 right and
    // 60 down.
    auto placed = [](View v, const Rect& r) { return v.frame(r.width, r.height).offset(r.x, r.y); };
    Views parts{
        placed(PageHost(pager, Role::Clock, key, clock(false)), m.clock),
        placed(PageHost(pager, Role::CompactClock, key, clock(true)), m.compactClock),
    };
    // The calendar and the agenda take references to both services, so without either one only the
    // clocks are placed.
    if (scheduler && auth) {
        // A tap on the pages' empty space does nothing (it would reach the home page beneath).
        parts.push_back(placed(PageHost(pager, Role::Card, key,
                                        calendarCard(*scheduler, *auth, theme, nav, onClose)
                                            .contentShape([](Rect r) { return Path::rect(r); })
                                            .onTapGesture([] {})),
                               m.card));
        parts.push_back(placed(PageHost(pager, Role::Agenda, key,
                                        UpNextCard{*scheduler, *auth, theme, onClose}
                                            .body()
                                            .frame(Frame::fill())
                                            .contentShape([](Rect r) { return Path::rect(r); })
                                            .onTapGesture([] {})),
                               m.agenda));
    }
    return ZStack(std::move(parts), Alignment::topLeading()).frame(page.width, page.height, Alignment::topLeading());
}

View MenuChrome::home() const
{
    // Copied, because the closures below run again later, at a new size or after a change, when
    // this object may be gone.
    MenuChrome self = *this;
    auto pager = nav->sharedPager();
    return GeometryReader([self, pager](Size size) {
        // The stage follows the agenda's natural size, which changes with the meetings.
        View stage = Component("MenuStage", [self, size](Scope& s) {
            // Observed inside this component, so that new meetings or accounts rebuild the stage
            // and not the corner controls beside it.
            if (self.scheduler)
                s.observe(observing(*self.scheduler));
            if (self.auth)
                s.observe(observing(*self.auth));
            return self.stage(size);
        });
        // Later layers lie on top, so the corner controls stay above the stage. Their strips are
        // 80 high and at most 640 and 320 wide: on a page 500 wide the left one narrows to 500 and
        // the right one stays at 320.
        Views layers{
            std::move(stage),
            PageHost(pager, Role::Gear, std::nullopt,
                     self.gearCorner()
                         .padding(EdgeInsets{0, 28, 24, 0})
                         .frame(Frame::fill().align(Alignment::bottomLeading())))
                .frame(std::min(size.width, 640.0), 80)
                .frame(Frame::maxWidth(infinity).align(Alignment::leading())),
            PageHost(pager, Role::Customize, MenuOverlayView::themeKey(self.theme),
                     EditWidgetsButton{self.theme,
                                       [weak = std::weak_ptr(self.nav), t = self.theme] {
                                           // The button holds the navigation weakly; a click after
                                           // it is gone does nothing.
                                           if (auto nav = weak.lock())
                                               nav->editWidgets(t, WidgetScreen::Home);
                                       }}
                         .body()
                         .padding(EdgeInsets{0, 0, 24, 28})
                         .frame(Frame::fill().align(Alignment::bottomTrailing())))
                .frame(std::min(size.width, 320.0), 80)
                .frame(Frame::maxWidth(infinity).align(Alignment::trailing())),
        };
        return ZStack(std::move(layers), Alignment::bottom());
    });
}

// Shows a capsule with a Resume button while the scheduler is paused; without a pause the row is
// empty.
View MenuChrome::gearCorner() const
{
    Scheduler* scheduler = this->scheduler;
    OverlayTheme t = theme;
    auto nav = this->nav;
    return Component("GearCorner", [scheduler, t, nav](Scope& s) {
        s.observe(nav);
        Views items;
        if (scheduler) {
            s.observe(observing(*scheduler));
            auto until = scheduler->pausedUntil();
            // A stored end that has already passed is no longer a pause, so having a value isn't
            // enough.
            if (until && *until > OvraClock::now()) {
                items.push_back(HStack(Spacing(8), VAlign::Center,
                                       {SymbolView("pause.circle.fill").foreground(orange),
                                        Text("Paused until " + pauseFormat(*until)),
                                        Button("Resume",
                                               [scheduler] {
                                                   // Cleared before onChange runs, so the listener
                                                   // finds the scheduler already resumed.
                                                   scheduler->setPausedUntil(std::nullopt);
                                                   if (scheduler->onChange)
                                                       scheduler->onChange();
                                               })
                                            .buttonStyle(SmallThemedButtonStyle(t, false, false))
                                            .fixedSize()})
                                    .font(themeSystemFont(t, 12.5))
                                    .foreground(t.text.opacity(0.8))
                                    .padding(EdgeInsets{4, 12, 4, 4})
                                    .background(Capsule(orange.opacity(0.15))));
            }
        }
        return navFade(HStack(Spacing(10), VAlign::Center, std::move(items)), *nav);
    });
}

// Stacks the banners that are due above the scrolling settings page, in a column 340 wide. The
// banners stay outside the scroll view, so they remain in sight while the page moves.
View MenuChrome::settingsSidebar() const
{
    auto nav = this->nav;
    OverlayTheme t = theme;
    Views column;
    if (!setupDone)
        column.push_back(setupBanner().padding(EdgeInsets{18, 18, 0, 18}));
    if (shortcutOn && !hasAccess)
        column.push_back(accessBanner().padding(EdgeInsets{18, 18, 0, 18}));
    const MenuSlots& slots = MenuSlots::shared();
    // Waits until setup is done, so that the user isn't asked both things at once. Both hooks are
    // optional, and the question appears only when both are set and the second says yes.
    if (setupDone && slots.diagnosticsQuestion && slots.asksDiagnostics && slots.asksDiagnostics())
        column.push_back(slots.diagnosticsQuestion(t).padding(EdgeInsets{18, 18, 0, 18}));
    // Given for both of the page's callbacks, so either one closes the settings.
    auto close = [nav] { nav->setShowingSettings(false); };
    // Without a settings builder the column still appears, with its banners and an empty page.
    View page = settings ? settings(theme, close, close) : EmptyView();
    column.push_back(ScrollView(page.padding(Edge::Top, 22).frame(Frame{.minW = 340, .maxW = 340}.align(Alignment::topLeading()))));
    // The last two modifiers make the whole column take taps, so one on its empty space doesn't
    // reach what lies beneath.
    return VStack(Spacing(0), HAlign::Center, std::move(column))
        .frame(340, std::nullopt, Alignment::top())
        .frame(Frame{.maxH = infinity}.align(Alignment::top()))
        .background(ZStack({MaterialView(Material::ultraThin()).opacity(0.75), Rectangle(t.text.opacity(0.03))}))
        .overlay(Rectangle(t.text.opacity(0.1)).frame(1, std::nullopt), Alignment::trailing())
        .contentShape([](Rect r) { return Path::rect(r); })
        .onTapGesture([] {});
}

namespace {

// The common look of both banners. In the sidebar, 340 less 18 on each side leaves 304 for the
// banner, and its own padding of 12 leaves 280 for the text.
View bannerFrame(const OverlayTheme& theme, Views content)
{
    return VStack(Spacing(8), HAlign::Leading, std::move(content))
        .padding(12)
        .frame(Frame::maxWidth(infinity).align(Alignment::leading()))
        .background(RoundedRectangle(12, theme.accent.opacity(0.14)));
}

} // namespace

View MenuChrome::setupBanner() const
{
    // The text is fixed in height but not in width, so it wraps to the banner and shows all its
    // lines. The button only posts a notification; resuming the setup is up to whoever observes
    // that name.
    return bannerFrame(
        theme,
        {Label("Finish setting up Ovra", "sparkles").font(themeSystemFont(theme, 13, FontWeight::Semibold)).foreground(theme.text),
         Text("Pick your calendars, a look and shortcuts. It takes about a minute.")
             .font(themeSystemFont(theme, 12))
             .foreground(theme.text.opacity(0.6))
             .fixedSize(false, true),
         Button("Continue setup", [] { NotificationCenter::shared().post("ovraResumeSetup"); })
             .buttonStyle(SmallThemedButtonStyle(theme, true, false))
             .padding(Edge::Top, 2)});
}

View MenuChrome::accessBanner() const
{
    // No button: the keyboard can only be read through X11, which the session does not offer.
    return bannerFrame(
        theme,
        {Label("Tap Alt twice to open Ovra", "keyboard").font(themeSystemFont(theme, 13, FontWeight::Semibold)).foreground(theme.text),
         Text("Shortcuts need an X11 session: Wayland keeps other programs from reading the keyboard.")
             .font(themeSystemFont(theme, 12))
             .foreground(theme.text.opacity(0.6))
             .fixedSize(false, true)});
}

View MenuChrome::appearancePlaceholder() const
{
    // This padding lies outside the card's fill, 120 above and 200 on the other sides; the 24
    // inside it comes from placeholder().
    return placeholder(theme, "Appearance", "Themes and the customize panel come with theme editing.")
        .padding(EdgeInsets{120, 200, 200, 200});
}

} // namespace ovra
