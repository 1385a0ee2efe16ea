/*
 * Builds a full-screen meeting card in two layers: huge faint digits at the back, and a row of two
 * columns along the bottom. The digits and the status line go through withUrgency and liveMoment,
 * whose callbacks turn a Moment into text, opacity and scale, while the title, buttons and facts
 * are built once per body() call. Those callbacks hold copies of the theme and the start time, not
 * the layout. The staged() steps run from 0 for the digits through status, title and buttons to 4,
 * which the previous-meeting line and the right column share.
 */
#include "layouts/PosterLayout.h"

#include "calendar/DateFormats.h"
#include "kit/ThemeFont.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/ThemeFonts.h"
#include "overlay/Urgency.h"
#include "overlay/UrgencyGlow.h"
#include "platform/Localized.h"
#include "ui/Paint.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovra {

namespace {
constexpr double gap = 0.09;
constexpr double rise = 14;
} // namespace

// The late clock starts with a sign, so substr(1) turns "+0:02" into "0:02" before it goes into
// the sentence. The clock must not be empty there, since substr(1) on an empty string throws.
std::string PosterLayout::status(const Moment& m)
{
    switch (m.phase) {
    case MeetingPhase::Late: return localized("Started {} ago", m.clock().substr(1));
    case MeetingPhase::Go: return localized("Happening now");
    default: return localized("Next up \u2014 in {}", m.clock());
    }
}

double PosterLayout::digitScale(const Moment& m)
{
    // Without a go value there is no pop and the digits keep their size.
    if (!m.go)
        return 1;
    // Half a sine wave over the first half of the go phase: go 0.25 gives sin(π/2) and 1.08, go
    // 0.5 gives sin(π) and 1 again. The min() holds it there, as the sine would otherwise turn
    // negative and shrink the digits below 1.
    return 1 + 0.08 * std::sin(std::numbers::pi * std::min(2 * *m.go, 1.0));
}

View PosterLayout::fact(const std::string& label, const std::string& value) const
{
    const OverlayTheme& t = ctx.theme;
    return VStack(Spacing(3), HAlign::Trailing,
                  {Text(label)
                       .font(themeFont(t, 13, FontWeight::Semibold))
                       .textCase(TextCase::Upper)
                       .tracking(3)
                       .foreground(t.accent),
                   Text(value).font(themeFont(t, 22)).foreground(t.text)});
}

View PosterLayout::digits() const
{
    // Copied so that the nested callbacks don't depend on this layout still existing when they
    // run.
    OverlayTheme t = ctx.theme;
    SystemTime start = ctx.meeting.start;
    View ticking = withUrgency([t, start](const std::optional<Urgency>& urgency) {
        return liveMoment(start, urgency, 0.25, [t](const Moment& m, SystemTime) {
            // At 400 points a longer clock may not fit, so the text stays on one line and may
            // shrink to 0.3 of its size. The opacity runs from 0.1 at level 0 to 0.22 at level 1.
            return Text(m.phase == MeetingPhase::Go ? "now" : m.clock())
                .font(countdownFont(t, 400, FontWeight::Bold).withMonospacedDigits())
                .tracking(-16)
                .lineLimit(1)
                .minimumScaleFactor(0.3)
                .foreground(t.text.opacity(0.1 + 0.12 * m.level))
                .blendMode(BlendMode::PlusLighter)
                .blur(1.5)
                .scaleEffect(digitScale(m));
        });
    });
    // The frame covers the whole screen, so hit testing is off to keep the digits from taking
    // clicks. The last 0 replaces rise.
    return cardPart(staged(ticking.padding(Edge::Trailing, 60)
                               .padding(Edge::Top, 20)
                               .frame(Frame::fill().align(Alignment::topTrailing()))
                               .allowsHitTesting(false),
                           0, gap, 0),
                    CardPart::Countdown)
        .id("digits");
}

View PosterLayout::leftColumn() const
{
    OverlayTheme t = ctx.theme;
    SystemTime start = ctx.meeting.start;
    View statusLine = withUrgency([t, start](const std::optional<Urgency>& urgency) {
        return liveMoment(start, urgency, 1, [t](const Moment& m, SystemTime) {
            return HStack(Spacing(12), VAlign::Center,
                          {Circle(t.accent).frame(10, 10).shadow(t.accent, 6 + 6 * m.level),
                           Text(status(m)).font(themeFont(t, 18, FontWeight::Semibold)).foreground(t.text.opacity(0.85))});
        });
    });
    // The width limit goes outside the glow, so the glow wraps the title itself and not the 940
    // wide frame.
    View title = UrgencyGlow(CardTitle(ctx.meeting, t, {.alignment = HAlign::Leading})
                                 .shadow(Color::black().opacity(0.35), 24),
                             t.accent, t.glow * 0.25, 30, 0.4)
                     .frame(Frame::maxWidth(940).align({HAlign::Leading}));
    auto step = [](View v, int k) { return staged(v, k, gap, rise); };
    return VStack(Spacing(26), HAlign::Leading,
                  {step(statusLine, 1), step(title, 2), step(ButtonRow(ctx, 14).padding(Edge::Top, 8), 3),
                   step(StillOnLine(ctx, std::nullopt).frame(Frame::maxWidth(700).align({HAlign::Leading})), 4)});
}

View PosterLayout::rightColumn() const
{
    const Meeting& meeting = ctx.meeting;
    Views facts;
    facts.push_back(fact("When", DateFormats::range(meeting.start, meeting.end)));
    // A count of 1 or less adds no row, so "1 people" can't appear.
    if (ctx.options.showAttendees && meeting.attendeeCount > 1)
        facts.push_back(fact("Who", std::to_string(meeting.attendeeCount) + " people"));
    if (ctx.options.showCalendar)
        facts.push_back(fact("Where", meeting.calendarName));
    // The Details part wraps the facts alone; the hint stays outside it, though both enter
    // together at step 4.
    return staged(VStack(Spacing(14), HAlign::Trailing,
                         {cardPart(VStack(Spacing(14), HAlign::Trailing, facts), CardPart::Details),
                          HintLine(ctx, std::nullopt, 0.42).padding(Edge::Top, 10)})
                      .padding(Edge::Bottom, 8),
                  4, gap, rise);
}

View PosterLayout::body() const
{
    View row = HStack(Spacing(60), VAlign::Bottom, {leftColumn(), Spacer(0), rightColumn()})
                   .padding(EdgeInsets{0, 100, 96, 100})
                   .frame(Frame::fill().align({HAlign::Center, VAlign::Bottom}));
    return ZStack({digits(), row});
}

} // namespace ovra
