/*
 * Draws a card from a list of blocks instead of a fixed composition. body() walks the grid, asks
 * content() for the view of each block's part, wraps it with alignment, staging and scale, and
 * gives it to GridPlaceLayout together with its spot. A block's position in the list sets both its
 * stage and its id, so reordering the list changes both.
 */
#include "layouts/GridLayout.h"

#include "kit/GridPlaceLayout.h"
#include "kit/ThemeFont.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/CountdownRing.h"
#include "overlay/MeetingCard.h"
#include "overlay/ThemeFonts.h"
#include "overlay/UrgencyGlow.h"
#include "ui/Paint.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

constexpr double gap = 0.09;
constexpr double rise = 14;
constexpr double margin = 16;

View textCountdown(const OverlayTheme& t, SystemTime start)
{
    // The closure owns copies of the theme and start time, and works out the text afresh on each
    // tick.
    return LivePeriodic(systemNow(), 1, [t, start](const LiveTick& tick) {
        Color ink = t.countdownAccent ? t.accent : t.text.opacity(0.8);
        Color tint = (t.countdownAccent ? t.accent : t.text).opacity(0.12);
        return Text(MeetingCard::countdown(start, drawingTime(tick.date)))
            .font(countdownFont(t, 20, FontWeight::Semibold).withMonospacedDigits())
            .foreground(ink)
            .padding(EdgeInsets{6, 16, 6, 16})
            .background(ShapeView([s = t.buttonShape](Rect r) { return shapeFor(s, r, 8, 3); }, tint));
    });
}

} // namespace

View GridLayout::content(const CardBlock& block) const
{
    const OverlayTheme& t = ctx.theme;
    HAlign align = block.effectiveAlign();
    switch (block.part) {
    case CardPart::Countdown:
        // The ring's span is the lead time in seconds, at least one minute: a lead of 5 gives 300,
        // and a lead of 0 gives 60 instead of an empty span.
        if (ctx.options.ringCountdown)
            return CountdownRing(ctx.meeting.start, 60 * std::max(ctx.options.leadMinutes, 1.0), t);
        return textCountdown(t, ctx.meeting.start);
    case CardPart::Title:
        // Light themes, those with dark text, pass 0.12 instead of 0.5 as the last glow value.
        return UrgencyGlow(CardTitle(ctx.meeting, t, {.alignment = align}), t.accent, t.glow * 0.55,
                           22, luminance(t.text) < 0.5 ? 0.12 : 0.5);
    case CardPart::Details:
        return Text(ctx.detailLine()).font(themeFont(t, 20)).foreground(t.text.opacity(0.6)).multilineAlignment(align);
    case CardPart::Buttons: return ButtonRow(ctx, 14);
    case CardPart::StillOn: return StillOnLine(ctx, std::nullopt);
    case CardPart::Hints: return HintLine(ctx, std::nullopt, 0.4);
    }
    return EmptyView();
}

View GridLayout::body() const
{
    Views children;
    for (std::size_t i = 0; i < grid.blocks.size(); ++i) {
        const CardBlock& b = grid.blocks[i];
        GridSpot spot{b.col, b.row, b.anchor, b.span, b.size};
        // The unbounded width lets the view fill what it is offered, which gives the block's
        // alignment room to act.
        View v = content(b).frame(Frame::maxWidth(infinity).align({b.effectiveAlign()}));
        View block = staged(v, int(i), gap, rise).id("block" + std::to_string(i));
        // Scaling from the top leading corner keeps that corner in place. The floor of 0.1 stops a
        // zero or negative size from collapsing or mirroring the block.
        if (b.size != 1)
            block = block.scaleEffect(std::max(b.size, 0.1), UnitPoint::topLeading());
        children.push_back(gridSpot(block, spot));
    }
    return GridPlaceLayout(margin, std::move(children));
}

} // namespace ovra
