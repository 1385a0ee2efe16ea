/*
 * Builds the menu's settings page as a component that watches the auth object, the scheduler and a
 * revision number of its own. What must outlast a rebuild, such as the error line, sits in a
 * shared State; the pieces of the page get it together with a callback that raises the revision.
 * Pausing takes another path: the menu rows and the Resume button write the scheduler's pause end
 * first and call its onChange afterwards. Sections from other folders come in through MenuSlots.
 */
#include "menu/MenuSettingsView.h"

#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/Components.h"
#include "kit/OvraPicker.h"
#include "kit/ThemeFont.h"
#include "menu/MenuChrome.h"
#include "menu/MenuSlots.h"
#include "overlay/MeetingStartSection.h"
#include "overlay/ThemeFonts.h"
#include "platform/OvraClock.h"
#include "ui/views/View.h"
#include "widgets/WidgetSettingsSection.h"

namespace ovra {

namespace {

const Color orange = Color::rgb(1, 0.584, 0);

// Only the height is fixed; the width is left to the column.
View hairline(const OverlayTheme& theme) { return Rectangle(theme.text.opacity(0.12)).frame(std::nullopt, 1); }

// A section another folder brings: a hairline, then the section; nothing while the slot is empty.
void addSection(Views& column, const OverlayTheme& theme, const MenuSlots::Section& section)
{
    if (!section)
        return;
    column.push_back(hairline(theme));
    column.push_back(section(theme));
}

// An end that has passed counts as no pause, so the page doesn't depend on anyone clearing
// pausedUntil when it runs out. A null scheduler reads as not paused.
bool pauseRunning(const Scheduler* scheduler)
{
    auto until = scheduler ? scheduler->pausedUntil() : std::nullopt;
    return until && *until > OvraClock::now();
}

// The end is stored before onChange runs, so a listener that reads pausedUntil finds the new
// value.
void pause(Scheduler* scheduler, SystemTime until)
{
    scheduler->setPausedUntil(until);
    if (scheduler->onChange)
        scheduler->onChange();
}

} // namespace

SystemTime MenuSettingsView::pauseForAnHour(SystemTime now) { return now + std::chrono::hours(1); }

SystemTime MenuSettingsView::pauseUntilTomorrow(SystemTime now)
{
    // The coming local midnight, also when the day is 23 or 25 hours long.
    return LocalCalendar::startOfDay(now, 1);
}

std::vector<OvraMenuItem> MenuSettingsView::pauseItems(Scheduler* scheduler)
{
    std::vector<OvraMenuItem> rows;
    rows.push_back({PopupRow::header("Pause Ovra")});
    // The end is worked out at the click, not when the row is made, so a menu left open for five
    // minutes still gives a full hour.
    PopupRow hour = PopupRow::item("For 1 hour", [scheduler] { pause(scheduler, pauseForAnHour(OvraClock::now())); });
    hour.icon = "clock";
    rows.push_back({hour});
    if (auto next = scheduler->nextMeeting(OvraClock::now())) {
        // Fixed here, unlike the other rows: by the time of the click the scheduler's next meeting
        // may be another one, and the row must pause until the end of the meeting it names.
        SystemTime end = next->end;
        PopupRow meeting = PopupRow::item("Until " + next->title + " ends", [scheduler, end] { pause(scheduler, end); });
        meeting.icon = "calendar";
        rows.push_back({meeting});
    }
    // Also worked out at the click: a menu opened at 23:59 and clicked at 00:01 pauses until the
    // midnight that follows the click, not the one just gone.
    PopupRow tomorrow =
        PopupRow::item("Until tomorrow", [scheduler] { pause(scheduler, pauseUntilTomorrow(OvraClock::now())); });
    tomorrow.icon = "moon";
    rows.push_back({tomorrow});
    return rows;
}

View MenuSettingsView::pauseMenu() const
{
    // The closures outlive this view value, so they take copies of the pointer and the theme
    // instead of this. The scheduler itself is not owned and has to outlive the menu.
    Scheduler* scheduler = this->scheduler;
    OverlayTheme t = theme;
    auto items = [scheduler] { return pauseItems(scheduler); };
    return OvraMenuButton(t, false, items, [t](bool open) {
               return SymbolView("pause.circle")
                   .font(Font::system(13, FontWeight::Semibold))
                   .foreground(t.text.opacity(0.7))
                   .frame(26, 26)
                   .background(Circle(t.text.opacity(open ? 0.14 : 0)));
           })
        .help("Pause Ovra");
}

View MenuSettingsView::pausedBanner(SystemTime end) const
{
    Scheduler* scheduler = this->scheduler;
    return HStack(Spacing(8), VAlign::Center,
                  {SymbolView("pause.circle.fill").foreground(orange), Text("Paused until " + pauseFormat(end)).lineLimit(1).layoutPriority(1), Spacer(),
                   Button("Resume",
                          [scheduler] {
                              // Clears the end instead of setting a past one, then announces it in
                              // the same order as pause(), so listeners already read the pause as
                              // gone.
                              scheduler->setPausedUntil(std::nullopt);
                              if (scheduler->onChange)
                                  scheduler->onChange();
                          })
                       .buttonStyle(SmallThemedButtonStyle(theme, false, false))
                       .fixedSize()})
        .padding(10)
        .background(RoundedRectangle(10, orange.opacity(0.15)));
}

View MenuSettingsView::header(bool hasAccounts) const
{
    Views row{Text("Settings")
                  .font(Font::system(17, fontWeight(theme.titleWeight), theme.font))
                  .foreground(theme.text),
              Spacer()};
    if (hasAccounts) {
        // While a pause runs the button gives way to the banner that body() adds, which offers
        // Resume.
        if (!pauseRunning(scheduler))
            row.push_back(pauseMenu());
        // The spinner takes the same 26 by 26 frame as the button it replaces, so the row doesn't
        // shift when a refresh starts or ends.
        if (scheduler->isRefreshing()) {
            row.push_back(Spinner(16).scaleEffect(0.7).frame(26, 26));
        } else {
            Scheduler* s = scheduler;
            row.push_back(IconButton(theme, "arrow.clockwise", "Refresh calendar", [s] { s->refreshInBackground(); }, 26));
        }
    }
    // Calling an empty std::function throws, so a missing onQuit becomes an action that does
    // nothing; the button itself stays.
    row.push_back(IconButton(theme, "power", "Quit Ovra", onQuit ? onQuit : std::function<void()>([] {}), 26));
    if (onDismiss)
        row.push_back(IconButton(theme, "xmark", "Close settings (Esc)", onDismiss, 26));
    return HStack(Spacing(4), VAlign::Center, std::move(row));
}

View MenuSettingsView::body() const
{
    // The component runs later and more than once, so it holds a copy of the whole view and not
    // this.
    MenuSettingsView self = *this;
    return Component("MenuSettingsView", [self](Scope& s) {
        // The State made here matters on the first run only; later runs get the kept one back, so
        // launchAtLogin is a starting value and doesn't overwrite what the user has switched
        // since.
        auto state = s.state(std::make_shared<State>(State{.launchAtLogin = self.launchAtLogin})).get();
        // Writing through the State pointer doesn't tell the component anything. Raising this
        // number does, so code that edits the State has to call changed afterwards.
        auto revision = s.state(0);
        std::function<void()> changed = [revision] { revision.set(revision.get() + 1); };
        if (self.auth)
            s.observe(observing(*self.auth));
        if (self.scheduler)
            s.observe(observing(*self.scheduler));
        bool hasAccounts = self.auth && !self.auth->accounts().empty();
        const OverlayTheme& theme = self.theme;
        Views column{self.header(hasAccounts)};
        if (!hasAccounts) {
            column.push_back(self.signIn(state, changed));
        } else {
            // When pauseRunning() is true there is a scheduler and an end is set, which is what
            // allows both dereferences in the next line.
            if (pauseRunning(self.scheduler))
                column.push_back(self.pausedBanner(*self.scheduler->pausedUntil()));
            column.push_back(self.options(state, changed));
            column.push_back(hairline(theme));
            column.push_back(MeetingStartSection{theme}.body());
            column.push_back(hairline(theme));
            column.push_back(WidgetSettingsSection{theme}.body());
            const MenuSlots& installed = MenuSlots::shared();
            if (installed.themeRules) {
                // This slot wants a second argument, so it can't go through addSection and draws
                // its own hairline. Without a scheduler the section still shows, with an empty
                // list.
                std::vector<CalendarInfo> switchedOn;
                if (self.scheduler)
                    for (const CalendarInfo& c : self.scheduler->calendars())
                        if (self.scheduler->isEnabled(c))
                            switchedOn.push_back(c);
                column.push_back(hairline(theme));
                column.push_back(installed.themeRules(theme, switchedOn));
            }
            column.push_back(hairline(theme));
            column.push_back(self.calendars(state, changed));
            // The order of this list is the order on the page; pointers spare copying the
            // functions.
            for (const MenuSlots::Section* section : {&installed.account, &installed.connector, &installed.privacy})
                addSection(column, theme, *section);
        }
        addSection(column, theme, MenuSlots::shared().updates);
        // A failed sign-in is said under the buttons that started it; this line holds the rest.
        std::optional<std::string> error = state->error;
        column.push_back(error ? Text(*error).font(themeSystemFont(theme, 11)).foreground(systemRed()).fixedSize(false, true)
                               : EmptyView());
        return VStack(Spacing(18), HAlign::Leading, std::move(column))
            .font(themeSystemFont(theme, 13))
            .foreground(theme.text.opacity(0.9))
            .padding(18);
    });
}

} // namespace ovra
