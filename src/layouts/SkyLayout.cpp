/*
 * Builds a card without a panel from three layers, back to front: a gradient shade, a countdown in
 * the top right corner and a text column at the bottom left. The countdown and the phase label
 * each have their own withUrgency and liveMoment, while the title, details and buttons are built
 * once per body() call. The countdown takes staged() step 0 and the column goes on from 1 to 5.
 */
#include "layouts/SkyLayout.h"

#include "kit/ThemeFont.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/ThemeFonts.h"
#include "overlay/Urgency.h"
#include "overlay/UrgencyGlow.h"
#include "platform/Localized.h"
#include "ui/Paint.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

namespace ovra {

namespace {
constexpr double gap = 0.09;
constexpr double rise = 14;
// Used both for the fill in fillWidth() and for the frame of the track, so a fraction of 1 covers
// the track exactly and 0.5 gives 90.
constexpr double barWidth = 180;
} // namespace

// The late phase also shows the clock, with its leading sign kept.
std::string SkyLayout::clockText(const Moment& m) { return m.phase == MeetingPhase::Go ? "now" : m.clock(); }

std::string SkyLayout::phaseLabel(const Moment& m)
{
    switch (m.phase) {
    case MeetingPhase::Go: return localized("Starting");
    case MeetingPhase::Late: return localized("Underway");
    default: return localized("Up next");
    }
}

double SkyLayout::fillWidth(const Moment& m, double leadMinutes) { return leadFraction(m.remaining, leadMinutes) * barWidth; }

View SkyLayout::countdown(const Moment& m) const
{
    const OverlayTheme& t = ctx.theme;
    auto capsule = [](Rect r) { return Path::capsule(r); };
    // The track has no size of its own and takes the 180 by 3 frame of the stack below.
    View track = ShapeView(capsule, t.text.opacity(0.15));
    double w = fillWidth(m, ctx.options.leadMinutes);
    View fill = ShapeView(capsule, t.accent).frame(w, 3).shadow(t.accent.opacity(0.8), 6).id("leadFill");
    // The fill is aligned to the trailing edge, so its right end stays put and its left end moves
    // as the width changes. At width 0 it is left out altogether, along with its shadow. The
    // caption follows the sign of the remaining time, not the phase, so exactly 0 reads "since
    // start".
    return VStack(Spacing(8), HAlign::Trailing,
                  {Text(clockText(m))
                       .font(countdownFont(t, 34, FontWeight::Semibold).withMonospacedDigits())
                       .foreground(t.text)
                       .shadow(t.accent.opacity(t.glow * 0.5 + m.level * 0.4), 14),
                   ZStack({track, w > 0 ? fill : EmptyView()}, Alignment{HAlign::Trailing, VAlign::Center})
                       .frame(barWidth, 3)
                       .id("leadBar"),
                   Text(localized(m.remaining > 0 ? "until start" : "since start"))
                       .font(themeFont(t, 13))
                       .foreground(t.text.opacity(0.5))});
}

View SkyLayout::column() const
{
    const OverlayTheme& t = ctx.theme;
    SystemTime start = ctx.meeting.start;
    View label = withUrgency([start, t](const std::optional<Urgency>& urgency) {
        return liveMoment(start, urgency, 1, [t](const Moment& m, SystemTime) {
            return Text(phaseLabel(m))
                .textCase(TextCase::Upper)
                .font(themeFont(t, 16, FontWeight::Semibold))
                .tracking(4)
                .foreground(t.accent);
        });
    });
    // The glow wraps the title and the width limit comes after it, so the glow doesn't spread over
    // the full 1100.
    View title = UrgencyGlow(CardTitle(ctx.meeting, t, {.alignment = HAlign::Leading}), t.accent,
                             t.glow * 0.35, 26, 0.5)
                     .frame(Frame::maxWidth(1100).align({HAlign::Leading}));
    auto step = [](View v, int k) { return staged(v, k, gap, rise); };
    return VStack(Spacing(18), HAlign::Leading,
                  {step(label, 1), step(title, 2),
                   cardPart(step(Text(ctx.detailLine()).font(themeFont(t, 20)).foreground(t.text.opacity(0.7)), 3),
                            CardPart::Details),
                   step(ButtonRow(ctx, 14).padding(Edge::Top, 16), 4),
                   step(StillOnLine(ctx, std::nullopt).frame(Frame::maxWidth(700).align({HAlign::Leading})), 5),
                   step(HintLine(ctx, std::nullopt, 0.42), 5)})
        .padding(EdgeInsets{0, 100, 90, 100})
        .frame(Frame::fill().align({HAlign::Leading, VAlign::Bottom}));
}

View SkyLayout::body() const
{
    // countdown() is a member, so the callback carries a copy of the layout and not `this`.
    SkyLayout self = *this;
    SystemTime start = ctx.meeting.start;
    // The gradient runs from clear at half height to 0.4 black at the bottom edge, behind the
    // column's text. Hit testing is off because the shade covers the screen and isn't meant to
    // take clicks.
    View shade = fullBleed(Rectangle(Paint::linear({Color::clear(), Color::black().opacity(0.4)}, {0.5, 0.5}, {0.5, 1}))
                               .allowsHitTesting(false));
    View corner = withUrgency([self, start](const std::optional<Urgency>& urgency) {
        return liveMoment(start, urgency, 0.25, [self](const Moment& m, SystemTime) { return self.countdown(m); });
    });
    // The padding comes before the filling frame, so it holds the countdown 80 from the top and 96
    // from the right edge.
    corner = cardPart(staged(corner.padding(EdgeInsets{80, 0, 0, 96}).frame(Frame::fill().align(Alignment::topTrailing())),
                             0, gap, rise),
                      CardPart::Countdown);
    return ZStack({shade, corner, column()});
}

} // namespace ovra
