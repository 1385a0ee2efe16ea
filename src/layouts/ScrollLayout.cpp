/*
 * Builds a card with a tall painted stroke at the left and one left-aligned column beside it. The
 * countdown row goes through withUrgency and liveMoment, which hand a Moment to dots(); it joins
 * dotRow() and caption(), so dots and words come from the same Moment. The other rows are built
 * once per body() call. The staged() steps run from 0 for the stroke to 5, which the
 * previous-meeting line and the hint share.
 */
#include "layouts/ScrollLayout.h"

#include "calendar/DateFormats.h"
#include "kit/ThemeFont.h"
#include "layouts/BrushStroke.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/Urgency.h"
#include "platform/Localized.h"
#include "ui/Paint.h"
#include "ui/Spring.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {
constexpr double gap = 0.09;
constexpr double rise = 14;
constexpr int dotCount = 6;
} // namespace

int ScrollLayout::litDots(double s)
{
    if (s <= 0)
        return 0;
    // Rounding up keeps a dot lit until its ten seconds are fully used: 50.1 gives 6, 50 gives 5
    // and 0.1 gives 1. The cap is applied before the conversion, so a start many hours away can't
    // overflow the int.
    return int(std::min(std::ceil(s / 10), double(dotCount)));
}

std::string ScrollLayout::caption(const Moment& m)
{
    switch (m.phase) {
    case MeetingPhase::Go: return localized("Now");
    // The late clock begins with a sign, which substr(1) drops: "+0:10" becomes "0:10".
    case MeetingPhase::Late: return localized("Begun {} ago", m.clock().substr(1));
    default: return localized("in {}", m.clock());
    }
}

View ScrollLayout::dots(const Moment& m) const
{
    const OverlayTheme& t = ctx.theme;
    bool now = m.phase == MeetingPhase::Go;
    return HStack(Spacing(18), VAlign::Center,
                  {dotRow(litDots(m.remaining), t.accent),
                   Text(caption(m)).font(themeFont(t, 18).withMonospacedDigits()).foreground(now ? t.accent : t.text.opacity(0.6))});
}

View ScrollLayout::dotRow(int lit, Color accent)
{
    Views row;
    StrokeStyle rim;
    rim.width = 1.2;
    auto circle = [](Rect r) { return Path::ellipse(r); };
    for (int i = 0; i < dotCount; ++i) {
        // Dots go out from the right: with lit at 2, the dots at index 0 and 1 stay inked.
        bool on = i < lit;
        // An unlit dot keeps its fill at opacity 0 instead of losing the view, so both states have
        // the same structure and the spring runs between them when `on` flips.
        row.push_back(ZStack({ShapeView(circle, accent.opacity(on ? 0.9 : 0)), StrokeBorder(circle, accent.opacity(0.5), rim)})
                          .frame(14, 14)
                          .scaleEffect(on ? 1 : 0.8)
                          .animation(ViewAnimation::springy(Spring::withResponse(0.5, 1)), on));
    }
    return HStack(Spacing(10), VAlign::Center, row);
}

View ScrollLayout::item(const std::string& text) const
{
    const OverlayTheme& t = ctx.theme;
    return HStack(Spacing(14), VAlign::Center,
                  {Rectangle(t.text.opacity(0.4)).frame(18, 1), Text(text).font(themeFont(t, 22)).foreground(t.text.opacity(0.78))});
}

View ScrollLayout::body() const
{
    const OverlayTheme& t = ctx.theme;
    const Meeting& meeting = ctx.meeting;
    // The callback gets a copy of the whole layout, because dots() is a member and `this` may be
    // gone by the time it runs.
    ScrollLayout self = *this;
    SystemTime start = meeting.start;
    View countdown = withUrgency([self, start](const std::optional<Urgency>& urgency) {
        return liveMoment(start, urgency, 0.25, [self](const Moment& m, SystemTime) { return self.dots(m); });
    });
    Views details;
    details.push_back(item(DateFormats::range(meeting.start, meeting.end)));
    // A lone attendee gets no line, which also avoids "1 people".
    if (ctx.options.showAttendees && meeting.attendeeCount > 1)
        details.push_back(item(std::to_string(meeting.attendeeCount) + " people"));
    if (ctx.options.showCalendar)
        details.push_back(item(meeting.calendarName));
    auto step = [](View v, int k) { return staged(v, k, gap, rise); };
    // The sway reaches past the stroke's frame; the shape draws it all.
    View brush = ShapeView([](Rect r) { return BrushStroke::path(r); }, t.accent.opacity(0.88)).frame(64, 480);
    View column = VStack(Spacing(22), HAlign::Leading,
                         {cardPart(step(countdown, 1), CardPart::Countdown).id("dots"),
                          step(CardTitle(meeting, t, {.alignment = HAlign::Leading})
                                   .frame(Frame::maxWidth(820).align({HAlign::Leading})),
                               2),
                          cardPart(step(VStack(Spacing(8), HAlign::Leading, details), 3), CardPart::Details),
                          step(ButtonRow(ctx, 14).padding(Edge::Top, 16), 4),
                          step(StillOnLine(ctx, std::nullopt).frame(Frame::maxWidth(700).align({HAlign::Leading})), 5),
                          step(HintLine(ctx, std::nullopt, 0.5), 5)});
    // The leading 60 sits outside the filled frame and adds to the 120 inside it, so the stroke
    // starts 180 from the left edge. The stroke enters first and with no rise, unlike the rows of
    // the column.
    return HStack(Spacing(60), VAlign::Center, {staged(brush, 0, gap, 0).id("brush"), column})
        .padding(EdgeInsets{0, 120, 0, 120})
        .frame(Frame::fill().align({HAlign::Leading, VAlign::Center}))
        .padding(Edge::Leading, 60);
}

} // namespace ovra
