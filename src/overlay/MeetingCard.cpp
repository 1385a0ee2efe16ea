/*
 * Draws one meeting as a card. body() picks the layout for the theme and hands the placement's
 * parts down through the view environment. The classic card is put together here, with stack()
 * joining the views that part() builds and card() supplying the background; an installed layout is
 * instead called with the card's context, and designed() then applies the placement's scale and
 * offset to it.
 */
#include "overlay/MeetingCard.h"

#include "kit/GridPlaceLayout.h"
#include "overlay/CardContext.h"
#include "overlay/CardLayouts.h"
#include "overlay/CardParts.h"
#include "overlay/CountdownRing.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/ThemeFonts.h"
#include "overlay/ThemedButtonStyle.h"
#include "overlay/UrgencyGlow.h"
#include "platform/OvraClock.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace ovra {

namespace {

// The theme's own placement wins. Callers can then read the alignment and the rest without a null
// check.
CardPlacement effective(const OverlayTheme& theme)
{
    return theme.placement ? *theme.placement : CardPlacement::classic(theme.leading);
}

// Minutes are not folded into hours: 125 gives "2:05" and 3700 gives "61:40". Expects s >= 0, as a
// negative remainder would print its own minus sign, so countdown() negates past times first.
std::string minutesSeconds(long s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

std::string MeetingCard::countdown(SystemTime start, SystemTime now)
{
    // Rounded before a case is chosen: 0.6 s ahead reads "Starts in 0:01", 0.4 s ahead already
    // reads "Starting now".
    long s = std::lround(Seconds(start - now).count());
    if (s >= 1)
        return "Starts in " + minutesSeconds(s);
    if (s >= -4)
        return "Starting now";
    return "Started " + minutesSeconds(-s) + " ago";
}

View MeetingCard::body() const
{
    const CardContext& ctx = *this;
    View content;
    if (theme.layout == ThemeLayout::Classic) {
        content = theme.placement ? placedClassic() : classic();
    } else if (auto* make = CardLayouts::find(theme.layout)) {
        // The grid layout skips designed(), so the placement's scale and offset are not applied
        // around it here.
        content = theme.layout == ThemeLayout::Grid ? (*make)(ctx) : designed((*make)(ctx));
    } else {
        // A layout not installed in this build draws as the classic card.
        content = theme.placement ? placedClassic() : classic();
    }
    // Stays nullopt without a placement, which a layout can tell apart from a placement with an
    // empty list of parts.
    std::optional<std::set<CardPart>> parts;
    if (theme.placement)
        parts = std::set<CardPart>(theme.placement->parts.begin(), theme.placement->parts.end());
    return content.environment(cardParts, parts);
}

View MeetingCard::designed(View layout) const
{
    const auto& p = theme.placement;
    if (!p || (p->scale == 1 && p->dx == 0 && p->dy == 0))
        return layout;
    CardPlacement placement = *p;
    return GeometryReader([layout, placement](Size size) {
        // dx and dy count cells of the 24 × 16 grid, so the offset follows the size: a dx of 24
        // moves the layout by its full width, a dy of 16 by its full height.
        Size offset{placement.dx / 24 * size.width, placement.dy / 16 * size.height};
        return layout.environment(ovra::layoutNudge, LayoutNudge{placement.scale, offset})
            .frame(size.width, size.height)
            .scaleEffect(placement.scale)
            .offset(offset.width, offset.height);
    });
}

View MeetingCard::stack(const std::vector<CardPart>& parts) const
{
    Views views;
    // The id comes from the part and not from its position, so a part keeps its identity when
    // others are added or removed.
    for (CardPart p : parts)
        views.push_back(part(p).id(std::string(rawValue(p))));
    return VStack(Spacing(22), effective(theme).align, std::move(views));
}

View MeetingCard::part(CardPart which) const
{
    const CardContext& ctx = *this;
    CardPlacement p = effective(theme);
    switch (which) {
    case CardPart::Countdown: {
        // Taking at least one minute keeps the ring's length at 60 s or more, even with a lead
        // time of 0.
        if (options.ringCountdown)
            return CountdownRing(meeting.start, std::max(options.leadMinutes, 1.0) * 60, theme).padding(Edge::Bottom, 8);
        // Copied by value because the lambda runs on later ticks, after this call has returned.
        OverlayTheme t = theme;
        SystemTime start = meeting.start;
        return LivePeriodic(systemNow(), 1, [t, start](const LiveTick& tick) {
            SystemTime now = OvraClock::at(tick.date);
            Color fill = t.countdownAccent ? t.accent : t.text.opacity(0.12);
            return Text(MeetingCard::countdown(start, now))
                .font(countdownFont(t, 20, FontWeight::Semibold).withMonospacedDigits())
                .foreground(t.countdownAccent ? t.accent : t.text.opacity(0.8))
                .padding(EdgeInsets{6, 16, 6, 16})
                .background(ShapeView([s = t.buttonShape](Rect r) { return shapeFor(s, r, 8, 3); }, fill));
        });
    }
    case CardPart::Title: {
        // Dark text is taken as the sign of a light theme, which gets the lower of the two last
        // arguments.
        bool lightTheme = luminance(theme.text) < 0.5;
        return UrgencyGlow(CardTitle(meeting, theme, {.alignment = p.align}), theme.accent,
                           theme.glow * 0.55, 22, lightTheme ? 0.12 : 0.5);
    }
    case CardPart::Details: {
        std::string line = ctx.detailLine();
        if (line.empty())
            return EmptyView();
        return Text(line).font(themeFont(theme, 20)).foreground(theme.text.opacity(0.6)).multilineAlignment(p.align);
    }
    case CardPart::Buttons: return ButtonRow(ctx, 14).padding(Edge::Top, 18);
    case CardPart::StillOn:
        return StillOnLine(ctx, std::nullopt).frame(Frame::maxWidth(700).align(Alignment{p.align, VAlign::Center}));
    case CardPart::Hints: return HintLine(ctx, std::nullopt, 0.4);
    }
    return EmptyView();
}

View MeetingCard::card() const
{
    // One path for the material, the tint and the border, so their corners match.
    auto shape = [r = theme.cardRadius](Rect box) { return Path::roundedRect(box, r); };
    switch (theme.card) {
    case CardLook::None: return EmptyView();
    case CardLook::Glass:
        return ZStack({MaterialView(Material::ultraThin(), shape),
                       ShapeView(shape, theme.cardColor.opacity(theme.cardOpacity)),
                       StrokeBorder(shape, theme.text.opacity(0.14))})
            .shadow(Color::black().opacity(0.25), 30, 0, 12);
    case CardLook::Solid:
        // The shadow weakens with the card: an opacity of 0.5 gives a shadow of 0.1.
        return ShapeView(shape, theme.cardColor.opacity(theme.cardOpacity))
            .shadow(Color::black().opacity(theme.cardOpacity * 0.2), 30, 0, 12);
    }
    return EmptyView();
}

View MeetingCard::classic() const
{
    CardPlacement p = effective(theme);
    Alignment a = Alignment{p.align, VAlign::Center};
    // The background is set before the frames, so it hugs the padded stack. The inner frame caps
    // the width at 1100, and the outer one takes the full width and aligns the capped card in it.
    return stack(allCardParts())
        .padding(60)
        .background(card())
        .frame(Frame::maxWidth(1100).align(a))
        .frame(Frame::maxWidth(infinity).align(a))
        .padding(Edge::Leading | Edge::Trailing, theme.leading ? 70 : 0);
}

View MeetingCard::placedClassic() const
{
    CardPlacement p = effective(theme);
    Alignment a = Alignment{p.align, VAlign::Center};
    // Narrow cards get less padding: a width of 9 gives 30, and 18 or more gives 60. The frame
    // comes before the background here, unlike in classic(), so the card's look fills its whole
    // grid width.
    View child = stack(p.parts)
                     .padding(std::min(p.width / 18, 1.0) * 60)
                     .frame(Frame::maxWidth(infinity).align(a))
                     .background(card());
    GridSpot spot{p.col, p.row, p.anchor, p.width, p.scale};
    // Scaling about the top leading corner leaves that corner where the grid puts it. The floor of
    // 0.1 keeps a scale of 0 from making the card vanish.
    if (p.scale != 1)
        child = child.scaleEffect(std::max(p.scale, 0.1), UnitPoint::topLeading());
    return GridPlaceLayout(16, {gridSpot(child, spot)});
}

} // namespace ovra
