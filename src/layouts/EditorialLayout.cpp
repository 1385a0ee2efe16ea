/*
 * Builds the front-page card as a fixed page around one live block. body() stacks the masthead,
 * live(), a rule, the facts with the actions, and the footer; of these, live() alone follows the
 * countdown. It takes the urgency first and then a Moment, from which spelled() makes the phrase
 * and stampLook() the stamp's opacity and scale. The stage numbers run through both body() and
 * live(), so they have to be changed together.
 */
#include "layouts/EditorialLayout.h"

#include "calendar/DateFormats.h"
#include "layouts/InkLinkStyle.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/Urgency.h"
#include "kit/ThemeFont.h"
#include "platform/Localized.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovra {

namespace {

constexpr double gap = 0.09;
constexpr double rise = 14;

Font face(const OverlayTheme& theme, double size) { return themeFont(theme, size); }

View rule(Color color, double height) { return Rectangle(color).frame(std::nullopt, height); }

// The returned shape holds its radius by value, so it can be kept by the stroke that draws it.
std::function<Path(Rect)> rounded(double r)
{
    return [r](Rect box) { return Path::roundedRect(box, r); };
}

} // namespace

std::string EditorialLayout::spelled(const Moment& m, SystemTime start)
{
    double s = m.remaining;
    switch (m.phase) {
    case MeetingPhase::Calm:
    case MeetingPhase::Approach:
        // From an hour up, the phrase names the clock time. Below that, minutes round up: 3599 s
        // reads as sixty minutes and 61 s as two, so the phrase never promises less time than is
        // left.
        if (s >= 3600)
            return localizedMessage("At {time}", {{"time", DateFormats::time(start)}});
        return localizedMessage("In {n, spellout} {n, plural, one {minute} other {minutes}}", {{"n", std::ceil(s / 60)}});
    case MeetingPhase::Final:
        // The floor of 1 keeps the phrase from saying zero seconds when nothing remains but the
        // phase is still Final.
        return localizedMessage("In {n, spellout} {n, plural, one {second} other {seconds}}",
                                {{"n", std::max(std::ceil(s), 1.0)}});
    case MeetingPhase::Go: return localizedMessage("Starting now", {});
    case MeetingPhase::Late: {
        // The remaining time is negative after the start, and whole minutes are counted down: -150
        // s gives 2.5, read as two minutes. Under a full minute n is 0 and takes the wording
        // without a number.
        double n = std::trunc(-s / 60);
        if (n <= 0)
            return localizedMessage("Began moments ago", {});
        return localizedMessage("Began {n, spellout} {n, plural, one {minute} other {minutes}} ago", {{"n", n}});
    }
    }
    return {};
}

Color EditorialLayout::markColor(const OverlayTheme& theme)
{
    return luminance(theme.text) < 0.5 ? Color::rgb(0.72, 0.16, 0.13) : theme.accent;
}

// Without a go value g is 1, the settled end of the landing. In Go the opacity climbs to 0.92 by g
// = 1/6. The scale falls from 1.7 at g = 0 to 1 at g = 0.25, swells to 1.04 at g = 0.4 and is back
// at 1 from g = 0.55, where the min holds it. In phases other than Go and Late the opacity stays
// 0.
EditorialLayout::StampLook EditorialLayout::stampLook(const Moment& m)
{
    double g = m.go.value_or(1);
    StampLook look;
    if (m.phase == MeetingPhase::Go)
        look.opacity = std::min(6 * g, 1.0) * 0.92;
    else if (m.phase == MeetingPhase::Late)
        look.opacity = 0.75;
    look.scale = g < 0.25 ? 1.7 - 2.8 * g : 1 + 0.04 * std::sin(std::numbers::pi * std::min((g - 0.25) / 0.3, 1.0));
    return look;
}

View EditorialLayout::masthead() const
{
    const OverlayTheme& t = ctx.theme;
    // The date printed is the day the meeting starts, not the current day.
    std::string date = DateFormats::fixed("EEEE, d MMMM").format(ctx.meeting.start);
    return VStack(Spacing(10), HAlign::Center,
                  {HStack(VAlign::Center, {Text(date), Spacer(), Text(localized("The next meeting"))})
                       .font(face(t, 17))
                       .textCase(TextCase::Upper)
                       .tracking(2.5)
                       .foreground(t.text.opacity(0.75)),
                   VStack(Spacing(3), HAlign::Center, {rule(t.text, 2.5), rule(t.text, 0.75)})});
}

View EditorialLayout::fact(const std::string& label, const std::string& value) const
{
    const OverlayTheme& t = ctx.theme;
    return VStack(Spacing(6), HAlign::Leading,
                  {Text(label).font(face(t, 14)).textCase(TextCase::Upper).tracking(2).foreground(t.text.opacity(0.5)),
                   Text(value).font(face(t, 26)).foreground(t.text).lineLimit(1)});
}

View EditorialLayout::actions() const
{
    Views row;
    // The join button leads the row only when the meeting can be joined; snooze and dismiss are
    // there either way.
    if (ctx.hasJoin())
        row.push_back(ThemedJoinButton(ctx, std::nullopt, "video.fill"));
    // The buttons capture copies of the callbacks, so they don't depend on this layout still
    // existing. Either callback may be unset, hence the test before each call.
    auto snooze = ctx.onSnooze, dismiss = ctx.onDismiss;
    ButtonStyle ink = InkLinkStyle(ctx.theme);
    row.push_back(Button(Text("Snooze " + std::to_string(ctx.options.snoozeMinutes) + " min").underline(), [snooze] {
                      if (snooze)
                          snooze();
                  }).buttonStyle(ink));
    row.push_back(Button(Text(localized("Dismiss")).underline(), [dismiss] {
                      if (dismiss)
                          dismiss();
                  }).buttonStyle(ink));
    return HStack(Spacing(26), VAlign::Center, row);
}

View EditorialLayout::footer() const
{
    const OverlayTheme& t = ctx.theme;
    // The hint mentions Return only when there is something to join, matching the actions row.
    std::string hint = ctx.hasJoin() ? "Return to join \u00b7 Esc to dismiss" : "Esc to dismiss";
    View hints = t.showHints ? cardPart(Text(hint).font(face(t, 15).withItalic()).foreground(t.text.opacity(0.45)),
                                        CardPart::Hints)
                             : EmptyView();
    return VStack(Spacing(10), HAlign::Leading,
                  {rule(t.text.opacity(0.35), 0.75),
                   HStack(VAlign::Center, {StillOnLine(ctx, face(t, 16)).frame(Frame::maxWidth(700).align({HAlign::Leading})),
                                           Spacer(), hints})});
}

View EditorialLayout::live() const
{
    // The nested closures capture this copy by value instead of the layout itself, because they
    // are called again as the countdown moves on.
    CardContext c = ctx;
    return withUrgency([c](const std::optional<Urgency>& urgency) {
        const OverlayTheme& t = c.theme;
        Color mark = markColor(t);
        bool light = luminance(t.text) < 0.5;
        SystemTime start = c.meeting.start;
        return liveMoment(start, urgency, 0.25, [c, urgency, mark, light, start](const Moment& m, SystemTime) {
            const OverlayTheme& t = c.theme;
            bool hot = m.phase == MeetingPhase::Final || m.phase == MeetingPhase::Go;
            // The short rule before the phrase grows with the moment's level: 12 wide at level 0,
            // 82 at 0.5 and 152 at 1.
            View line = HStack(Spacing(16), VAlign::Center,
                               {Rectangle(mark).frame(12 + 140 * m.level, 2),
                                Text(spelled(m, start)).font(face(t, 32).withItalic()).foreground(hot ? mark : t.text.opacity(0.65))});
            View stamp = EmptyView();
            // Without an urgency no stamp is drawn, even after the start; the empty view then
            // takes its place in the overlay.
            if (urgency && (m.phase == MeetingPhase::Go || m.phase == MeetingPhase::Late)) {
                StampLook look = stampLook(m);
                std::string word = localized(m.phase == MeetingPhase::Go ? "NOW" : "LATE");
                StrokeStyle outer, inner;
                outer.width = 4;
                inner.width = 1.2;
                // The two borders are attached before the opacity, scale and rotation, so they
                // fade, shrink and tilt with the word. On a light page multiply lets the mark
                // darken what lies under it like ink; on a dark page that would swallow it, so it
                // is drawn normally. The tilt is 9 degrees.
                stamp = Text(word)
                            .font(face(t, 58))
                            .tracking(8)
                            .foreground(mark)
                            .padding(EdgeInsets{6, 22, 6, 22})
                            .overlay(ZStack({StrokeBorder(rounded(6), mark, outer).padding(-2),
                                             StrokeBorder(rounded(4), mark, inner).padding(3)}))
                            .opacity(look.opacity)
                            .blendMode(light ? BlendMode::Multiply : BlendMode::Normal)
                            .scaleEffect(look.scale)
                            .rotationEffect(-std::numbers::pi / 20)
                            .id("stamp");
            }
            // The stamp is an overlay, not a row, so the phrase and title don't move when it
            // appears.
            return VStack(Spacing(18), HAlign::Leading,
                          {cardPart(staged(line, 1, gap, rise), CardPart::Countdown).id("phrase"),
                           staged(CardTitle(c.meeting, t, {.alignment = HAlign::Leading})
                                      .frame(Frame::maxWidth(1180).align({HAlign::Leading})),
                                  2, gap, rise)})
                .overlay(stamp.offset(20, -30), Alignment::topTrailing());
        });
    });
}

View EditorialLayout::body() const
{
    const OverlayTheme& t = ctx.theme;
    const Meeting& meeting = ctx.meeting;
    Views facts;
    facts.push_back(fact("Time", DateFormats::range(meeting.start, meeting.end)));
    // A count of one or less gets no guests entry.
    if (ctx.options.showAttendees && meeting.attendeeCount > 1)
        facts.push_back(fact("Guests", std::to_string(meeting.attendeeCount) + " people"));
    if (ctx.options.showCalendar)
        facts.push_back(fact("Calendar", meeting.calendarName));
    // Only the facts are marked as the Details part; the actions share the row but stay outside
    // it.
    View row = HStack(Spacing(56), VAlign::Bottom,
                      {cardPart(HStack(Spacing(56), VAlign::Bottom, facts), CardPart::Details), Spacer(24), actions()});
    // Stages 1 and 2 are the phrase and title inside live(), which is why the numbers here go from
    // 0 to 3.
    return VStack(Spacing(0), HAlign::Leading,
                  {staged(masthead(), 0, gap, rise), Spacer(40), live(),
                   staged(rule(t.text.opacity(0.85), 1).padding(Edge::Top, 40), 3, gap, rise),
                   staged(row.padding(Edge::Top, 22), 4, gap, rise), Spacer(40), staged(footer(), 5, gap, rise)})
        .padding(EdgeInsets{70, 110, 70, 110})
        .frame(Frame::fill().align({HAlign::Leading, VAlign::Center}));
}

} // namespace ovra
