/*
 * Builds a centred card that follows the approach of a meeting. The body reads the urgency from
 * the environment and passes it to a ticker, and every tick brings a fresh Moment from which the
 * whole card is made again. That one Moment drives the countdown words, their opacity and the glow
 * behind the panel, so these agree within a tick. Nothing is stored between ticks; all else comes
 * from ctx.
 */
#include "layouts/InvitationLayout.h"

#include "kit/ThemeFont.h"
#include "layouts/EditorialLayout.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/Urgency.h"
#include "platform/Localized.h"
#include "ui/Paint.h"
#include "ui/views/View.h"

namespace ovra {

namespace {
constexpr double gap = 0.09;
constexpr double rise = 14;
} // namespace

InvitationLayout::Glow InvitationLayout::glow(const Moment& m)
{
    // With no go value x is 0 and the flare terms vanish. At level 0.4 and go 0.5, x is 0.5,
    // giving opacity 0.15 + 0.14 + 0.3 = 0.59 and radius 39.
    double x = m.go ? 1 - *m.go : 0;
    return {0.15 + 0.35 * m.level + 0.6 * x, 24 + 30 * x};
}

View InvitationLayout::ornament() const
{
    Color accent = ctx.theme.accent;
    // The two gradients run opposite ways, so both rules are strongest beside the glyph and fade
    // toward their outer ends.
    return HStack(Spacing(16), VAlign::Center,
                  {Rectangle(Paint::linear({Color::clear(), accent.opacity(0.8)}, {0, 0.5}, {1, 0.5})).frame(140, 1),
                   Text(localized("\u2766")).font(Font::system(22, FontWeight::Regular, FontDesign::Serif)).foreground(accent),
                   Rectangle(Paint::linear({accent.opacity(0.8), Color::clear()}, {0, 0.5}, {1, 0.5})).frame(140, 1)});
}

View InvitationLayout::panel(const Moment& m) const
{
    Color accent = ctx.theme.accent;
    auto rect = [](Rect r) { return Path::rect(r); };
    StrokeStyle outer, inner;
    outer.width = 1.2;
    inner.width = 0.6;
    Glow g = glow(m);
    // Both rules are stroked from the same rectangle function; the padding of 7 is what sets the
    // thin one inside the other.
    return ZStack({Rectangle(Color::black().opacity(0.28)), StrokeBorder(rect, accent.opacity(0.7), outer),
                   StrokeBorder(rect, accent.opacity(0.35), inner).padding(7)})
        .shadow(accent.opacity(g.opacity), g.radius);
}

View InvitationLayout::card(const Moment& m) const
{
    const OverlayTheme& t = ctx.theme;
    auto step = [](View v, int k) { return staged(v, k, gap, rise); };
    // Equal step numbers appear together: details and countdown share 3, the last three rows share
    // 5, which begins at 0.12 + 5 × 0.09 = 0.57 s. cardPart wraps the staged view, so a part that
    // is left out takes its reveal with it.
    return VStack(Spacing(22), HAlign::Center,
                  {step(ornament(), 0),
                   step(Text(localized("You are expected at")).font(themeFont(t, 15)).textCase(TextCase::Upper).tracking(5).foreground(t.accent), 1),
                   step(CardTitle(ctx.meeting, t, {.alignment = HAlign::Center}).frame(Frame::maxWidth(820)), 2)
                       .id("title"),
                   cardPart(step(Text(ctx.detailLine()).font(themeFont(t, 21)).foreground(t.text.opacity(0.7)), 3), CardPart::Details),
                   cardPart(step(Text(EditorialLayout::spelled(m, ctx.meeting.start))
                                     .font(themeFont(t, 16))
                                     .textCase(TextCase::Upper)
                                     .tracking(4)
                                     .foreground(t.accent.opacity(0.75 + 0.25 * m.level))
                                     .padding(Edge::Top, 6),
                                 3),
                            CardPart::Countdown),
                   step(ButtonRow(ctx, 14).padding(Edge::Top, 14), 4),
                   step(StillOnLine(ctx, std::nullopt).frame(Frame::maxWidth(640)), 5), step(ornament(), 5),
                   step(HintLine(ctx, std::nullopt, 0.38), 5)})
        .padding(EdgeInsets{60, 90, 60, 90})
        .frame(Frame::maxWidth(1040))
        .background(panel(m))
        .id("invitation");
}

View InvitationLayout::body() const
{
    // The closures run on later ticks, after body() has returned, so they hold a copy rather than
    // `this`.
    InvitationLayout self = *this;
    SystemTime start = ctx.meeting.start;
    return withUrgency([self, start](const std::optional<Urgency>& urgency) {
               return liveMoment(start, urgency, 0.25, [self](const Moment& m, SystemTime) { return self.card(m); });
           })
        .frame(Frame::fill());
}

} // namespace ovra
