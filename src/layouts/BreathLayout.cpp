/*
 * Draws the breathing card from the meeting's moment and the wall clock, and keeps nothing between
 * frames. body() lays out the column and hands its ring to withUrgencyAndLive and frameMoment,
 * which supply the Moment and time for each drawing. ring() asks look() for the numbers and words,
 * then sets the two texts over circles().
 */
#include "layouts/BreathLayout.h"

#include "kit/ThemeFont.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/Urgency.h"
#include "platform/Localized.h"
#include "ui/Paint.h"
#include "ui/views/View.h"

#include <cmath>
#include <numbers>

namespace ovra {

namespace {
constexpr double gap = 0.2;
constexpr double rise = 14;
constexpr double box = 300;

// Seconds into the current 10 s cycle. breath() and inhaling() both read it, so the ring's turn
// and the change of words fall on the same instant.
double cycle(SystemTime now) { return std::fmod(referenceSeconds(now), 10.0); }
} // namespace

// Two half cosines that meet at 1 when t is 4 and at 0 when the cycle wraps, both with zero slope,
// so the ring eases through its turns. At t = 2 the first gives 0.5, and at t = 7 the second gives
// 0.5 again.
double BreathLayout::breath(SystemTime now)
{
    double t = cycle(now);
    if (t < 4)
        return 0.5 - 0.5 * std::cos(std::numbers::pi * t / 4);
    return 0.5 + 0.5 * std::cos(std::numbers::pi * (t - 4) / 6);
}

bool BreathLayout::inhaling(SystemTime now) { return cycle(now) < 4; }

BreathLayout::RingLook BreathLayout::look(const Moment& m, SystemTime now)
{
    RingLook l;
    // Progress through the start: the moment's go value if it has one, else 1 once late and 0
    // before. A late card without a go value therefore shows the end state: scale 1.6, no disc or
    // halo, and a ring at about 0.1 opacity.
    double x = m.go ? *m.go : m.phase == MeetingPhase::Late ? 1 : 0;
    bool started = m.phase == MeetingPhase::Go || m.phase == MeetingPhase::Late;
    bool hold = m.phase == MeetingPhase::Final && m.remaining < 10;
    // Breathing spans 0.72 to 1. The hold stays at 1 and the widening begins from 1, so the ring
    // passes from hold to start without a jump.
    l.scale = started ? 1 + 0.6 * x : hold ? 1 : 0.72 + 0.28 * breath(now);
    l.disc = 0.07 * (1 - x);
    l.ring = 0.65 * (1 - 0.85 * x);
    l.halo = 0.2 * (1 - x);
    l.clock = m.phase == MeetingPhase::Go ? "now" : m.clock();
    // Order matters: the phases are tested before the hold, and the breathing words are the
    // fallback.
    l.label = m.phase == MeetingPhase::Go     ? localized("begin")
              : m.phase == MeetingPhase::Late ? localized("underway")
              : hold                          ? localized("arrive")
              : inhaling(now)                 ? localized("breathe in")
                                              : localized("breathe out");
    return l;
}

View BreathLayout::circles(const RingLook& l, Color accent)
{
    auto circle = [](Rect r) { return Path::ellipse(r); };
    StrokeStyle thin;
    thin.width = 1.5;
    StrokeStyle hair;
    hair.width = 1;
    // The negative padding puts the halo 14 outside the ring on each side, 328 across before
    // scaling.
    return ZStack({ShapeView(circle, accent.opacity(l.disc)), StrokeBorder(circle, accent.opacity(l.ring), thin),
                   StrokeBorder(circle, accent.opacity(l.halo), hair).padding(-14)})
        .frame(box, box)
        .scaleEffect(l.scale);
}

View BreathLayout::ring(const Moment& m, SystemTime now, const OverlayTheme& t)
{
    RingLook l = look(m, now);
    View texts = VStack(Spacing(6), HAlign::Center,
                        {Text(l.clock).font(themeFont(t, 34).withMonospacedDigits()).foreground(t.text),
                         Text(l.label)
                             .font(themeFont(t, 12))
                             .textCase(TextCase::Upper)
                             .tracking(3)
                             .foreground(t.text.opacity(0.6))});
    // The texts sit outside the scaled circles, so they keep their size while the ring moves.
    return ZStack({circles(l, t.accent), texts}).frame(box, box);
}

View BreathLayout::body() const
{
    const OverlayTheme& t = ctx.theme;
    SystemTime start = ctx.meeting.start;
    View ringView = withUrgencyAndLive([start, t](const std::optional<Urgency>& urgency, bool live) {
        return frameMoment(start, urgency, live, "breath",
                           [t](const Moment& m, SystemTime now) { return ring(m, now, t); });
    });
    auto step = [](View v, int k) { return staged(v, k, gap, rise); };
    // The last two rows share step 4. The top padding comes after the filling frame, so it pushes
    // the centred column down.
    return VStack(Spacing(26), HAlign::Center,
                  {cardPart(step(ringView.frame(box, box).padding(Edge::Bottom, 20), 0), CardPart::Countdown).id("ring"),
                   step(CardTitle(ctx.meeting, t, {.alignment = HAlign::Center})
                            .shadow(Color::black().opacity(0.45), 18)
                            .frame(Frame::maxWidth(1000)),
                        1),
                   cardPart(step(Text(ctx.detailLine()).font(themeFont(t, 18)).tracking(0.5).foreground(t.text.opacity(0.65)), 2),
                            CardPart::Details),
                   step(ButtonRow(ctx, 10).padding(Edge::Top, 14), 3),
                   step(StillOnLine(ctx, std::nullopt).frame(Frame::maxWidth(700)), 4),
                   step(HintLine(ctx, std::nullopt, 0.35), 4)})
        .padding(60)
        .frame(Frame::fill())
        .padding(Edge::Top, 40);
}

} // namespace ovra
