/*
 * Builds a left-aligned card that looks like terminal output, its rows listed from top to bottom
 * in staged() order. body() makes the fixed rows itself, while countdownLine() goes through
 * withUrgency and liveMoment to get a Moment. From that Moment the static helpers work out the
 * bar, the dimming and the sideways shift; they keep no state, so the same Moment gives the same
 * line. The lead time in the options decides when the bar begins to fill.
 */
#include "layouts/ShellLayout.h"

#include "calendar/DateFormats.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/ThemeFonts.h"
#include "overlay/ThemedButtonStyle.h"
#include "overlay/Urgency.h"
#include "platform/Localized.h"
#include "platform/OvraClock.h"
#include "platform/Text.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

constexpr int barCells = 28;
constexpr double gap = 0.11;
constexpr int fieldWidth = 7;

Font terminal(const OverlayTheme& theme, double size) { return countdownFont(theme, size); }

} // namespace

int ShellLayout::filledCells(const Moment& m, double leadMinutes)
{
    switch (m.phase) {
    case MeetingPhase::Late: return barCells;
    case MeetingPhase::Go:
        // The go phase fills the bar afresh and finishes early, at go = 1 / 1.4 or about 0.71. At
        // go 0.5 it is 0.7 · 28 = 19.6, so 19 cells. Without a go value the bar is simply full.
        return m.go ? int(std::floor(std::min(*m.go * 1.4, 1.0) * barCells)) : barCells;
    default: {
        // At least one minute, so a lead of 0 can't cause a division by zero. With a lead of 5
        // minutes and 75 s remaining, f is 1 − 75 / 300 = 0.75 and 21 cells are filled. Before the
        // lead time begins f is negative and the bar stays empty.
        double lead = 60 * std::max(leadMinutes, 1.0);
        double f = 1 - m.remaining / lead;
        return f >= 0 ? int(std::floor(std::min(f, 1.0) * barCells)) : 0;
    }
    }
}

std::string ShellLayout::bar(const Moment& m, double leadMinutes)
{
    int n = filledCells(m, leadMinutes);
    std::string out = "[";
    // Each block character takes several bytes in UTF-8, so the loop counts cells; the length of
    // the string doesn't.
    for (int i = 0; i < barCells; ++i)
        out += i < n ? "\u2588" : "\u2591";
    return out + "]";
}

bool ShellLayout::blinks(const Moment& m)
{
    // Counts quarter seconds and dims on the even ones: 9.6 s gives 38 and dims, 9.3 s gives 37
    // and doesn't.
    return m.phase == MeetingPhase::Final && m.remaining < 10 && long(std::floor(m.remaining * 4)) % 2 == 0;
}

double ShellLayout::jitter(const Moment& m)
{
    // Counts tenths of a second and shifts when the count divides by 7. At 4.25 s the count is 42,
    // so a level of 0.8 moves the line by 1.2; at 4.35 s it is 43 and the line is back in place.
    if (m.level > 0.5 && long(std::floor(m.remaining * 10)) % 7 == 0)
        return m.level * 1.5;
    return 0;
}

std::string ShellLayout::fieldText(const std::string& label)
{
    std::string out = label;
    // The test also guards the subtraction, which is unsigned and would wrap to a huge count for a
    // longer label. "when" gets three spaces, while a label of 7 bytes or more gets none and would
    // touch its value.
    if (out.size() < fieldWidth)
        out.append(fieldWidth - out.size(), ' ');
    return out;
}

std::string ShellLayout::lastLogin() const
{
    // Shows the time at which body() ran; it isn't inside liveMoment, so it doesn't tick.
    return "Last login: " + DateFormats::fixed("EEE MMM d HH:mm").format(OvraClock::now()) + " on ovra-tty1";
}

View ShellLayout::field(const std::string& label, const std::string& value) const
{
    const Color text = ctx.theme.text;
    // The two texts are joined into one, so the values line up through the padding spaces alone.
    // That needs a face with equal character widths.
    return (Text(fieldText(label)).foreground(text.opacity(0.5)) + Text(value).foreground(text.opacity(0.85)))
        .font(terminal(ctx.theme, 24));
}

View ShellLayout::countdownLine() const
{
    // Locals, so that [=] copies these values. Naming ctx inside the callbacks would capture
    // `this` instead.
    OverlayTheme theme = ctx.theme;
    SystemTime start = ctx.meeting.start;
    double lead = ctx.options.leadMinutes;
    return withUrgency([=](const std::optional<Urgency>& urgency) {
        return liveMoment(start, urgency, 0.1, [=](const Moment& m, SystemTime) {
            View first, second;
            switch (m.phase) {
            case MeetingPhase::Go:
                first = Text(localized("connecting")).foreground(theme.accent);
                second = Text(bar(m, lead)).foreground(theme.accent);
                break;
            case MeetingPhase::Late:
                // The late clock brings its own sign and reads "T+0:10", while the countdown case
                // below has to add the minus itself.
                first = Text("T" + m.clock()).foreground(theme.text);
                second = Text(localized("in progress")).foreground(theme.text.opacity(0.5));
                break;
            default:
                first = Text(localized("T-{}", m.clock()))
                            .foreground(theme.accent.opacity(blinks(m) ? 0.35 : 1))
                            .shadow(theme.accent.opacity(m.level * 0.7), 10);
                second = Text(bar(m, lead)).foreground(theme.text.opacity(0.55 + 0.45 * m.level));
                break;
            }
            return HStack(Spacing(18), VAlign::Center, {first, second})
                .font(terminal(theme, 30).withMonospacedDigits())
                .offset(jitter(m), 0);
        });
    });
}

View ShellLayout::body() const
{
    const OverlayTheme& theme = ctx.theme;
    const Meeting& meeting = ctx.meeting;
    auto step = [](View v, int k) { return staged(v, k, gap, 0); };

    Views fields;
    fields.push_back(field("when", DateFormats::range(meeting.start, meeting.end)));
    bool people = ctx.options.showAttendees && meeting.attendeeCount > 1;
    // A field that is switched off leaves an EmptyView, so the list has three entries whatever the
    // options say.
    fields.push_back(people ? field("with", std::to_string(meeting.attendeeCount) + " people") : EmptyView());
    fields.push_back(ctx.options.showCalendar ? field("cal", meeting.calendarName) : EmptyView());

    Views actions;
    if (ctx.hasJoin())
        actions.push_back(ThemedJoinButton(ctx, "> " + text::lowercased(joinLabel(meeting)), std::nullopt));
    // The callbacks are copied into the buttons and tested on press, so an unset one makes the
    // button do nothing.
    auto snooze = ctx.onSnooze, dismiss = ctx.onDismiss;
    actions.push_back(Button(Text(localized("snooze {}m", ctx.options.snoozeMinutes)), [snooze] {
                          if (snooze)
                              snooze();
                      }).buttonStyle(ThemedButtonStyle(theme, false, false)));
    actions.push_back(Button(Text(localized("dismiss")), [dismiss] {
                          if (dismiss)
                              dismiss();
                      }).buttonStyle(ThemedButtonStyle(theme, false, false)));

    // Return is mentioned only when there is something to join, matching the join button above.
    std::string hint = ctx.hasJoin() ? "Return to join \u00b7 Esc to dismiss" : "Esc to dismiss";
    View hintLine = theme.showHints ? cardPart(Text("# " + text::lowercased(hint))
                                                   .font(terminal(theme, 18))
                                                   .foreground(theme.text.opacity(0.38))
                                                   .padding(Edge::Top, 6),
                                               CardPart::Hints)
                                    : EmptyView();

    // The prompt and the loading line are fixed text and don't report a real load. The last two
    // rows share step 7, and a hidden hint still takes its place in the list as an EmptyView.
    Views rows{
        step(Text(lastLogin()).font(terminal(theme, 20)).foreground(theme.text.opacity(0.5)), 0),
        step((Text(localized("$ ")).foreground(theme.accent) + Text(localized("ovra next")).foreground(theme.text))
                 .font(terminal(theme, 26)),
             1),
        step(Text(localized("  loading calendar ............ ok")).font(terminal(theme, 22)).foreground(theme.text.opacity(0.5)),
             2),
        step(CardTitle(meeting, theme, {.alignment = HAlign::Leading})
                 .shadow(theme.accent.opacity(theme.glow * 0.45), 16)
                 .padding(Edge::Top | Edge::Bottom, 18),
             3),
        cardPart(step(VStack(Spacing(4), HAlign::Leading, fields), 4), CardPart::Details).id("fields"),
        cardPart(step(countdownLine().padding(Edge::Top, 20), 5), CardPart::Countdown).id("countdown"),
        step(HStack(Spacing(14), VAlign::Center, actions).padding(Edge::Top, 22), 6).id("actions"),
        step(StillOnLine(ctx, terminal(theme, 20)).frame(Frame::maxWidth(760).align({HAlign::Leading})), 7),
        step(hintLine, 7),
    };
    return VStack(Spacing(10), HAlign::Leading, rows)
        .frame(Frame::maxWidth(1180).align({HAlign::Leading}))
        .id("shell")
        .padding(EdgeInsets{0, 110, 0, 110})
        .frame(Frame::fill().align({HAlign::Leading, VAlign::Center}));
}

} // namespace ovra
