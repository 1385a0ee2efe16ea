// The shortcuts, try-it and done steps.
#include "service/OnboardingView.h"

#include "calendar/DateFormats.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "overlay/ThemedButtonStyle.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

constexpr double cardWidth = 250;
// The done step names a meeting only when it starts within this window (running ones count).
constexpr auto nextLineWindow = std::chrono::hours(24);

Path cardShape(Rect r) { return Path::roundedRect(r, 16, true); }
Path tileShape(Rect r) { return Path::roundedRect(r, 11, true); }

Binding<bool> settingBinding(Settings& settings, std::string key)
{
    // The lambdas copy the pointer and the key, so the binding may outlive this call but not the
    // settings. A key that was never stored reads as on, the same default that current() uses.
    Settings* s = &settings;
    return {[s, key] { return s->boolean(key, true); }, [s, key](bool on) { s->set(key, on); }};
}

} // namespace

View OnboardingView::shortcutCard(std::string symbol, std::string title, std::string detail, Binding<bool> on) const
{
    const OverlayTheme& t = screenTheme();
    View icon = SymbolView(std::move(symbol))
                    .font(Font::system(22, FontWeight::Medium))
                    .frame(44, 44)
                    .background(ShapeView(tileShape, t.text.opacity(0.08)));
    // The whole card, switch included, fades to 0.6 while the binding reads false. The value is
    // read when the card is built, so the fade follows a toggle only because both card keys are
    // among those whose change rebuilds the screen.
    return VStack(Spacing(10), HAlign::Leading,
                  {HStack(VAlign::Center, {std::move(icon), Spacer(), ThemedSwitch(t, on)}),
                   Text(std::move(title)).font(themeFont(t, 16, FontWeight::Semibold)),
                   Text(std::move(detail)).font(themeFont(t, 13)).foreground(t.text.opacity(0.55))})
        .padding(18)
        .frame(Frame{.minW = cardWidth, .maxW = cardWidth, .alignment = Alignment::leading()})
        .background(ShapeView(cardShape, t.text.opacity(0.06)))
        .overlay(StrokeBorder(cardShape, t.text.opacity(0.08), StrokeStyle{.width = 1}))
        .opacity(on.get() ? 1 : 0.6);
}

View OnboardingView::shortcuts() const
{
    const OverlayTheme& t = screenTheme();
    Views column{
        heading("Open Ovra any time", "See what's next and change settings from anywhere, with a shortcut."),
        HStack(Spacing(16), VAlign::Center,
               {shortcutCard("option", "Tap Alt twice", "From any app.", settingBinding(store(), "doubleOption"))
                    .id("card.doubleOption"),
                shortcutCard("hand.draw", "Swipe down with three fingers", "On the touchpad.",
                             settingBinding(store(), "swipeDownOpens"))
                    .id("card.swipeDownOpens")}),
    };
    // These are the copies taken by current(). With both shortcuts off there is nothing to report
    // and the status line is left out; with either on, an unset hasAccess counts as no access and
    // gives the X11 hint.
    if (doubleTap || swipeDown) {
        // Nothing grants access here: the keys are seen only under X11 with XInput2.
        if (hasAccess && hasAccess())
            column.push_back(HStack(Spacing(6), VAlign::Center,
                                    {SymbolView("checkmark.circle.fill"), Text("Shortcuts work in this session")})
                                 .font(themeFont(t, 15, FontWeight::Medium))
                                 .foreground(systemGreen())
                                 .id("access"));
        else
            column.push_back(Text("Shortcuts need an X11 session: under Wayland Ovra can't see the keys.")
                                 .font(themeFont(t, 14))
                                 .foreground(t.text.opacity(0.6))
                                 .multilineAlignment(HAlign::Center)
                                 .fixedSize(false, true)
                                 .frame(Frame::maxWidth(520))
                                 .id("access"));
    }
    column.push_back(Text("You can also click Ovra's icon in the tray.").font(themeFont(t, 13)).foreground(t.text.opacity(0.45)));
    return VStack(Spacing(24), HAlign::Center, std::move(column));
}

View OnboardingView::tryIt() const
{
    const OverlayTheme& t = screenTheme();
    // The button closures keep the flow's pointer rather than the view, so the flow has to outlive
    // the buttons. onTryIt is looked up at the click, which means a callback assigned after this
    // screen was built is still the one called. Showing the test meeting doesn't move the step
    // here; Skip does.
    OnboardingFlow* f = flow;
    return VStack(Spacing(26), HAlign::Center,
                  {heading("Try it", "Here's a practice meeting, exactly as it will look. Join opens the call, Snooze "
                                     "brings it back in a minute, and Esc dismisses it."),
                   Button("Show a test meeting", [f] { f->onTryIt(); }, ButtonRole::Default)
                       .buttonStyle(ThemedButtonStyle(t, true, false))
                       .id("showTest"),
                   Button(Text("Skip").font(themeFont(t, 14, FontWeight::Medium)).foreground(t.text.opacity(0.5)),
                          [f] { f->next(); })
                       .buttonStyle(ButtonStyle::plain())
                       .id("skip")});
}

View OnboardingView::done() const
{
    const OverlayTheme& t = screenTheme();
    OnboardingFlow* f = flow;
    // A pointer for the closure below to copy; capturing a local reference to the view's data
    // would tie the button to this call.
    Settings* s = &store();
    return VStack(Spacing(22), HAlign::Center,
                  {SymbolView("checkmark.circle.fill")
                       .font(Font::system(72))
                       .foreground(t.accent)
                       .shadow(t.accent.opacity(t.glow * 0.7), 24),
                   heading("You're all set", connectedLine()),
                   Text(nextLine())
                       .font(themeFont(t, 17))
                       .foreground(t.text.opacity(0.55))
                       .multilineAlignment(HAlign::Center)
                       .id("nextLine"),
                   Button("Done",
                          [f, s] {
                              // Both settings are written before onFinish(), so whatever the
                              // application does there already finds setup marked as done.
                              s->set("onboardingDone", true);
                              // With the stored step gone, a flow constructed later starts at
                              // welcome instead of resuming on the done step. The present flow
                              // isn't touched and stays at done.
                              s->remove("onboardingStep");
                              f->onFinish();
                          },
                          ButtonRole::Default)
                       .buttonStyle(ThemedButtonStyle(t, true, false))
                       .padding(Edge::Top, 14)
                       .id("done")});
}

std::string OnboardingView::connectedLine() const
{
    // Without a scheduler the count is 0. Only exactly one gets the singular, so the texts run "0
    // calendars", "1 calendar", "2 calendars".
    int calendars = scheduler ? scheduler->enabledCalendarCount() : 0;
    std::string calendarPart = calendars == 1 ? "1 calendar" : std::to_string(calendars) + " calendars";
    size_t accounts = auth ? auth->accounts().size() : 0;
    // A count of 1 implies that auth isn't null, which is why it can be dereferenced here without
    // another check. One account is shown by its display name, other counts as a number: two
    // calendars and three accounts give "Watching 2 calendars from 3 accounts."
    std::string accountPart = accounts == 1 ? auth->accounts().front().displayName() : std::to_string(accounts) + " accounts";
    return "Watching " + calendarPart + " from " + accountPart + ".";
}

std::string OnboardingView::nextLine() const
{
    SystemTime now = systemNow();
    // The same instant serves the lookup and the window check below, so the two can't disagree
    // about what counts as within a day.
    std::optional<Meeting> meeting = scheduler ? scheduler->nextMeeting(now) : std::nullopt;
    // The limit is inclusive: a start exactly 24 hours ahead is still named, one second later
    // isn't. A running meeting passes because its start lies before now. No scheduler and no
    // meeting both end in the same sentence.
    if (!meeting || meeting->start > now + nextLineWindow)
        return "No meetings in the next 24 hours.";
    return "Next up: " + meeting->title + ", " + DateFormats::relative(meeting->start) + ".";
}

} // namespace ovra
