/*
 * Composes the neon column, in which only the segment countdown is driven by the moment. body()
 * wraps it in withUrgencyAndLive and frameMoment, and each Moment is turned by displayText(),
 * hot() and glow() into the values a SegmentDisplay draws. The title chooses between a chrome line
 * and a plain one by the width available. The detail text is put together from the meeting and the
 * card's options.
 */
#include "layouts/HorizonLayout.h"

#include "calendar/DateFormats.h"
#include "layouts/LayoutParts.h"
#include "layouts/SegmentDisplay.h"
#include "overlay/CardParts.h"
#include "overlay/ThemeFonts.h"
#include "overlay/ThemedButtonStyle.h"
#include "overlay/Urgency.h"
#include "overlay/UrgencyGlow.h"
#include "platform/Localized.h"
#include "ui/Paint.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

constexpr double gap = 0.09;
constexpr double rise = 14;

// Built on the first call and shared from then on, like the chrome paint below.
const Color& neon()
{
    static const Color c = Color::rgb(0.26, 0.95, 1.0);
    return c;
}

const Paint& chrome()
{
    // The stops at 0.5 and 0.53 are almost touching, so white drops to dark purple in a near-hard
    // line across the middle; the other stops blend softly. The gradient runs along y from 0 to 1.
    static const Paint p = Paint::linear({{0.0, Color::rgb(0.75, 0.95, 1.0)},
                                          {0.5, Color::white()},
                                          {0.53, Color::rgb(0.36, 0.08, 0.48)},
                                          {0.75, Color::rgb(1.0, 0.42, 0.78)},
                                          {1.0, Color::rgb(1.0, 0.9, 0.75)}},
                                         {0.5, 0}, {0.5, 1});
    return p;
}

} // namespace

std::string HorizonLayout::displayText(const Moment& m) { return m.phase == MeetingPhase::Go ? "0:00" : m.clock(); }

// Starts at 1 and reaches 0 at two thirds: a go value of 0.4 gives 0.4, and 0.8 would give -0.2,
// which the max turns into 0. Without a go value there is no flash.
double HorizonLayout::hot(const Moment& m) { return m.go ? std::max(0.0, 1 - 1.5 * *m.go) : 0; }

double HorizonLayout::glow(const Moment& m) { return 0.6 + 0.4 * m.level; }

std::string HorizonLayout::detailText(const CardContext& ctx)
{
    std::string out = DateFormats::range(ctx.meeting.start, ctx.meeting.end);
    // The count is left out for one attendee or none, so the fixed plural "people" fits.
    if (ctx.options.showAttendees && ctx.meeting.attendeeCount > 1)
        out += "   \u00b7   " + std::to_string(ctx.meeting.attendeeCount) + " people";
    if (ctx.options.showCalendar)
        out += "   \u00b7   " + ctx.meeting.calendarName;
    return out;
}

View HorizonLayout::title() const
{
    const OverlayTheme& t = ctx.theme;
    // The title's own colours are turned off so that the chrome paint shows. The fixed size keeps
    // the line at its natural width, so a long title counts as too wide instead of being cut
    // short.
    View chromed = CardTitle(ctx.meeting, t, {.alignment = HAlign::Center, .colored = false, .lineLimit = 1})
                       .fixedSize()
                       .foreground(chrome());
    View plain = CardTitle(ctx.meeting, t, {.alignment = HAlign::Center});
    // The order is the preference: chrome if it fits across, else the plain title, which isn't
    // held to one line. Both shadows are applied to whichever is chosen.
    View fits = ViewThatFits(Axis::Horizontal, {chromed, plain})
                    .shadow(t.accent.opacity(0.65), 22)
                    .shadow(Color::black().opacity(0.6), 0, 0, 4);
    return UrgencyGlow(fits, t.accent, 0.3, 30, 0.6).frame(Frame::maxWidth(1240)).id("title");
}

View HorizonLayout::buttons() const { return ButtonRow(ctx, 14).padding(Edge::Top, 18); }

View HorizonLayout::body() const
{
    const OverlayTheme& t = ctx.theme;
    SystemTime start = ctx.meeting.start;
    // Only the start time is captured, by value, so the countdown doesn't refer back to this
    // layout.
    View countdown = withUrgencyAndLive([start](const std::optional<Urgency>& urgency, bool live) {
        return frameMoment(start, urgency, live, "segments", [](const Moment& m, SystemTime) {
            return SegmentDisplay{displayText(m), 84, neon(), hot(m), glow(m)}.body();
        });
    });
    std::string hint = ctx.hasJoin() ? "Return to join \u00b7 Esc to dismiss" : "Esc to dismiss";
    // With hints turned off an empty view stands in, so the column below is built the same way in
    // both cases.
    View hints = t.showHints ? cardPart(Text(localized(hint)).font(countdownFont(t, 13)).foreground(t.text.opacity(0.45)),
                                        CardPart::Hints)
                             : EmptyView();
    auto step = [](View v, int k) { return staged(v, k, gap, rise); };
    // The previous meeting and the hint share step 5. The bottom padding comes after the filling
    // frame, so it shortens the area the column is centred in and lifts it by half of 110.
    return VStack(Spacing(18), HAlign::Center,
                  {step(Text(localized("\u25c6  up next  \u25c6"))
                            .font(countdownFont(t, 15, FontWeight::Medium))
                            .textCase(TextCase::Upper)
                            .tracking(7)
                            .foreground(t.accent)
                            .shadow(t.accent.opacity(0.8), 8),
                        0),
                   cardPart(step(countdown.padding(Edge::Bottom, 6), 1), CardPart::Countdown).id("segments"),
                   step(title(), 2),
                   cardPart(step(Text(detailText(ctx))
                                     .font(countdownFont(t, 18, FontWeight::Medium))
                                     .textCase(TextCase::Upper)
                                     .tracking(3)
                                     .foreground(neon().opacity(0.85))
                                     .shadow(neon().opacity(0.6), 6),
                                 3),
                            CardPart::Details),
                   step(buttons(), 4), step(StillOnLine(ctx, std::nullopt).frame(Frame::maxWidth(700)), 5), step(hints, 5)})
        .padding(60)
        .frame(Frame::fill())
        .padding(Edge::Bottom, 110);
}

} // namespace ovra
