/*
 * Lays a column of text and buttons over a huge, faint clock. The clock redraws four times a
 * second from a Moment, which sets its text, opacity and scale together, while the column is built
 * from ctx without a ticker of its own. Both use the same reveal steps: the clock takes step 0 and
 * the column goes on from 1.
 */
#include "layouts/ObservatoryLayout.h"

#include "kit/ThemeFont.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/Urgency.h"
#include "overlay/UrgencyGlow.h"
#include "platform/Localized.h"
#include "ui/Paint.h"
#include "ui/views/View.h"

namespace ovra {

namespace {
constexpr double gap = 0.09;
constexpr double rise = 14;
} // namespace

double ObservatoryLayout::clockOpacity(const Moment& m)
{
    // The fade applies in the go phase alone. At level 1 the opacity is 0.12; when go reaches
    // 0.75, f is 0.25 and the opacity 0.03. In other phases, or without a go value, f stays 1.
    double f = m.phase == MeetingPhase::Go && m.go ? 1 - *m.go : 1;
    return (0.05 + 0.07 * m.level) * f;
}

// Swells to 1.04 as go begins and settles back: at go 0.5 the scale is 1.02.
double ObservatoryLayout::clockScale(const Moment& m) { return m.go ? 1 + 0.04 * (1 - *m.go) : 1; }

View ObservatoryLayout::clock() const
{
    OverlayTheme t = ctx.theme;
    SystemTime start = ctx.meeting.start;
    View ticking = withUrgency([t, start](const std::optional<Urgency>& urgency) {
        return liveMoment(start, urgency, 0.25, [t](const Moment& m, SystemTime) {
            // The text is held at zero through the go phase, so the digits do not count on while
            // they fade.
            return Text(m.phase == MeetingPhase::Go ? "0:00" : m.clock())
                .font(themeFont(t, 600).withMonospacedDigits())
                .tracking(-24)
                .lineLimit(1)
                .minimumScaleFactor(0.3)
                .foreground(t.text.opacity(clockOpacity(m)))
                .blendMode(BlendMode::PlusLighter)
                .scaleEffect(clockScale(m));
        });
    });
    // A rise of 0 makes the clock fade in without moving. Hit testing is off, so its large area
    // takes no clicks.
    return cardPart(staged(ticking.allowsHitTesting(false), 0, gap, 0), CardPart::Countdown).id("clock");
}

View ObservatoryLayout::column() const
{
    const OverlayTheme& t = ctx.theme;
    auto step = [](View v, int k) { return staged(v, k, gap, rise); };
    View title = UrgencyGlow(CardTitle(ctx.meeting, t, {.alignment = HAlign::Center}), t.accent,
                             0.55 * t.glow, 22, 0.5)
                     .frame(Frame::maxWidth(1100));
    // The heading has no cardPart and always shows; the details line can be left out by the
    // environment.
    return VStack(Spacing(24), HAlign::Center,
                  {step(Text(localized("Next observation")).font(themeFont(t, 14)).textCase(TextCase::Upper).tracking(8).foreground(t.accent), 1),
                   step(title, 2),
                   cardPart(step(Text(ctx.detailLine())
                                     .font(themeFont(t, 16))
                                     .textCase(TextCase::Upper)
                                     .tracking(4)
                                     .foreground(t.text.opacity(0.6)),
                                 3),
                            CardPart::Details),
                   step(ButtonRow(ctx, 14).padding(Edge::Top, 20), 4),
                   step(StillOnLine(ctx, std::nullopt).frame(Frame::maxWidth(700)), 5),
                   step(HintLine(ctx, std::nullopt, 0.42), 5)})
        .padding(60)
        .shadow(Color::black().opacity(0.55), 16);
}

// The column comes second in the stack so that it lies above the clock.
View ObservatoryLayout::body() const { return ZStack({clock(), column()}).frame(Frame::fill()); }

} // namespace ovra
