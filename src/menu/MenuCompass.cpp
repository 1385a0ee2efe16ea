/*
 * Draws a small map with a button for each of the menu's six pages and hands a click to the
 * owner's go callback. Switches over the tab give each button its place, name, tooltip and symbol,
 * and body combines these with what the navigation reports: the current tab, the tab a swipe pulls
 * towards and whether the widget editor is open. Body can run many times, so the hovered tab, the
 * reminder timer and the notification subscription are kept in component state. The swipe hint has
 * its own path: showing the menu asks reminderDue, which reads the stored settings, and a timer
 * later fades the hint out.
 */
#include "menu/MenuCompass.h"

#include "kit/ThemeFont.h"
#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "menu/PageHost.h"
#include "overlay/OverlayNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/ToolRun.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

constexpr double remindSeconds = 5;
constexpr double quietSpan = 259200; // three days

// Both points are centres measured from the plate's top left corner. Labels lie outside the 122 by
// 82 plate, so their coordinates can be negative.
struct Place {
    Point icon;
    std::optional<Point> label;
    HAlign align = HAlign::Center;
};

// Neighbouring icon centres are 40 points apart, which is also how far the marker travels per page
// step. Changing the grid here without the marker's travel would leave the pill between icons.
Place placeOf(MenuTab tab)
{
    switch (tab) {
    // The label frame is 140 wide, so a centre of -80 spans -150 to -10. Trailing alignment then
    // ends the text 10 points left of the plate, whatever its length.
    case MenuTab::Settings: return {{21, 21}, Point{-80, 21}, HAlign::Trailing};
    case MenuTab::Appearance: return {{61, 21}, Point{61, -18}, HAlign::Center};
    case MenuTab::Customize: return {{101, 21}, Point{202, 21}, HAlign::Leading};
    case MenuTab::Widgets: return {{21, 61}, Point{-80, 61}, HAlign::Trailing};
    // Home gets no label beside its icon; body shows its name in the line below the map instead.
    case MenuTab::Home: return {{61, 61}, std::nullopt};
    case MenuTab::Calendar: return {{101, 61}, Point{202, 61}, HAlign::Leading};
    }
    return {};
}

Path pill(Rect r) { return Path::roundedRect(r, 11, true); }

// The reminder's fade-out task and the timer that ends it.
struct Reminder {
    Timer task;
};

} // namespace

const char* MenuCompass::title(MenuTab tab)
{
    switch (tab) {
    case MenuTab::Settings: return "Settings";
    case MenuTab::Appearance: return "Appearance";
    case MenuTab::Customize: return "Customize";
    case MenuTab::Widgets: return "Widgets";
    case MenuTab::Home: return "Up next";
    case MenuTab::Calendar: return "Calendar";
    }
    return "";
}

const char* MenuCompass::help(MenuTab tab)
{
    switch (tab) {
    case MenuTab::Settings: return "Settings (swipe right on Appearance)";
    case MenuTab::Appearance: return "Appearance (swipe down)";
    case MenuTab::Customize: return "Customize (swipe left on Appearance)";
    case MenuTab::Widgets: return "Widgets (swipe right)";
    case MenuTab::Home: return "Up next";
    case MenuTab::Calendar: return "Calendar (swipe left, or Tab)";
    }
    return "";
}

const char* MenuCompass::symbol(MenuTab tab)
{
    switch (tab) {
    case MenuTab::Settings: return "gearshape";
    case MenuTab::Appearance: return "paintpalette";
    case MenuTab::Customize: return "pencil";
    case MenuTab::Widgets: return "square.grid.2x2";
    case MenuTab::Home: return "clock";
    case MenuTab::Calendar: return "calendar";
    }
    return "";
}

// Decides from the stored count and dates whether the hint is due. With store false nothing is
// written, so asking again at the same moment gives the same answer.
bool MenuCompass::reminderDue(Settings& settings, SystemTime now, bool store)
{
    double count = settings.number("menuSwipeReminders", 0);
    SystemTime distant{};
    // A missing date falls back to the clock's epoch, which counts as long ago, so someone who has
    // never swiped is not held back by the quiet span.
    SystemTime shown = settings.date("menuSwipeReminderShown").value_or(distant);
    SystemTime swiped = settings.date(MenuNavigation::lastSwipeKey).value_or(distant);
    auto since = [now](SystemTime t) { return Seconds(now - t).count(); };
    // The dates matter once the count has reached 4. With a count of 4, a hint shown four days ago
    // and a swipe two days ago (172800 seconds), the second test fails and no hint is due.
    bool due = count < 4 || (since(shown) > quietSpan && since(swiped) > quietSpan);
    if (due && store) {
        settings.set("menuSwipeReminders", count + 1);
        settings.setDate("menuSwipeReminderShown", now);
    }
    return due;
}

View MenuCompass::body() const
{
    // The component's closure takes a copy, so it does not depend on this struct staying alive.
    MenuCompass self = *this;
    return Component("MenuCompass", [self](Scope& s) {
        auto nav = self.nav;
        s.observe(nav);
        const OverlayTheme& theme = self.theme;
        auto hovered = s.state(std::optional<MenuTab>{});
        auto remind = s.state(false);
        // Held through a shared pointer in state, so the closures from different runs of body
        // reach the same timer.
        auto reminder = s.state(std::make_shared<Reminder>()).get();
        auto shownObserver = s.state(std::make_shared<NotificationObserver>()).get();
        MenuTab current = nav->current();
        bool editing = nav->widgetEdit() != nullptr;
        // A swipe in progress outranks the pointer, so one tab at most is named at a time.
        std::optional<MenuTab> named = nav->pulling() ? nav->pulling() : hovered.get();

        auto maybeRemind = [remind, reminder] {
            if (!reminderDue(Settings::standard(), systemNow(), !isToolRun()))
                return;
            // Showing the menu again within the five seconds must stop the earlier timer, which
            // would otherwise cut the new hint short.
            reminder->task.cancel();
            remind.set(true);
            reminder->task = MainLoop::main().after(std::chrono::seconds(int(remindSeconds)), [remind] {
                withAnimation(ViewAnimation::easeOut(0.8), [&] { remind.set(false); });
            });
        };
        // Body runs again on state changes; the check keeps it from subscribing anew each time.
        if (!shownObserver->connected())
            *shownObserver =
                NotificationCenter::shared().observe(ovraMenuShown, [maybeRemind](const Notification&) { maybeRemind(); });

        // Dark text implies a light theme, where the black plate needs far less opacity.
        bool lightTheme = luminance(theme.text) < 0.5;
        Views map;
        auto roundedPlate = [](Rect r) { return Path::roundedRect(r, 21, true); };
        map.push_back(ShapeView(roundedPlate, Color::black().opacity(lightTheme ? 0.06 : 0.28))
                          .shadow(Color::black().opacity(0.2), 18, 0, 8)
                          .frame(122, 82));
        map.push_back(ShapeView(roundedPlate, theme.text.opacity(0.08)).frame(122, 82));
        // Names that do not apply stay in the tree at zero opacity, so they can fade in and out
        // without changing the layout.
        auto nameText = [&](MenuTab tab) {
            return Text(title(tab))
                .font(themeSystemFont(theme, 12, FontWeight::Semibold))
                .foreground(theme.text.opacity(nav->pulling() == tab ? 0.85 : 0.6))
                .lineLimit(1)
                .opacity(named == tab ? 1 : 0);
        };
        for (MenuTab tab : allMenuTabs) {
            Place place = placeOf(tab);
            if (place.label) {
                Alignment a{place.align, VAlign::Center};
                map.push_back(nameText(tab).frame(140, 16, a).offset(place.label->x - 70, place.label->y - 8));
            }
            bool strong = tab == current || nav->pulling() == tab;
            double strength = strong ? 1 : hovered.get() == tab ? 0.9 : 0.55;
            View icon = SymbolView(symbol(tab)).font(Font::system(13, FontWeight::Semibold)).foreground(theme.text.opacity(strength));
            if (tab == MenuTab::Settings && self.attention)
                icon = icon.overlay(Circle(theme.accent).frame(6, 6).offset(4, -3), Alignment::topTrailing());
            View face = icon.frame(34, 34);
            // The current tab gets no hover pill because the marker already lies on it.
            if (hovered.get() == tab && tab != current)
                face = face.background(ShapeView(pill, theme.text.opacity(0.06)));
            auto go = self.go;
            map.push_back(Button(face, [go, tab] {
                              if (go)
                                  go(tab);
                          })
                              .buttonStyle(ButtonStyle::plain())
                              .contentShape(pill)
                              .help(help(tab))
                              .onHover([hovered, tab](bool inside) {
                                  // Leaving clears the hover only if it still belongs to this tab.
                                  // When the pointer enters the next icon before the leave event
                                  // of the last one arrives, the new hover survives.
                                  if (inside)
                                      hovered.set(tab);
                                  else if (hovered.get() == tab)
                                      hovered.set(std::nullopt);
                              })
                              .offset(place.icon.x - 17, place.icon.y - 17));
        }
        // The marker: the pager moves its layer 40 points per page step.
        map.push_back(PageHost(nav->sharedPager(), MenuPager::Role::Marker, MenuOverlayView::themeKey(theme),
                               ShapeView(pill, theme.text.opacity(0.17)).frame(34, 34).offset(61 - 17, 61 - 17)
                                   .frame(122, 82, Alignment::topLeading()))
                          .frame(122, 82)
                          .allowsHitTesting(false));
        std::string hint = self.threeFinger ? "Swipe with three fingers in any direction"
                                            : "Swipe sideways with two fingers to switch page";
        // Home's name and the hint share one spot, so the hint hides while Home is named. The
        // fixed height of 16 keeps the map from shifting, and fixedSize lets the hint run wider
        // than the plate.
        View nameLine = ZStack({nameText(MenuTab::Home),
                                Text(hint)
                                    .font(themeSystemFont(theme, 12))
                                    .foreground(theme.text.opacity(0.45))
                                    .lineLimit(1)
                                    .fixedSize()
                                    .opacity(remind.get() && named != MenuTab::Home ? 1 : 0)})
                            .frame(std::nullopt, 16);
        // Each animation is tied to a string made from the hovered, pulled or current tab, so a
        // change in one of them starts its fade. Disappearing cancels the reminder timer.
        return VStack(Spacing(10), HAlign::Center,
                      {ZStack(std::move(map), Alignment::topLeading()).frame(122, 82, Alignment::topLeading()), nameLine})
            .animation(ViewAnimation::easeOut(0.2), hovered.get() ? std::string(name(*hovered.get())) : std::string())
            .animation(ViewAnimation::easeOut(0.2), nav->pulling() ? std::string(name(*nav->pulling())) : std::string())
            .animation(ViewAnimation::easeOut(0.25), std::string(name(current)))
            .padding(Edge::Bottom, 18)
            .frame(Frame::fill().align(Alignment::bottom()))
            // Out of the way while the widget editor is open.
            .opacity(editing ? 0 : 1)
            .allowsHitTesting(!editing)
            .animation(ViewAnimation::easeInOut(0.25), editing)
            .onAppear(maybeRemind)
            .onDisappear([reminder] { reminder->task.cancel(); });
    });
}

} // namespace ovra
