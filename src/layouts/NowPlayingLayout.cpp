/*
 * Presents the meeting as a track in a player, with one position derived from the time left and
 * the lead. Three parts redraw at their own pace: the equaliser each frame while live, the
 * progress row four times a second and the small heading once a second. Each wraps itself in an
 * urgency reader, so the glass card, title and buttons around them are not rebuilt by those ticks.
 * Clicks go out through the callbacks in ctx.
 */
#include "layouts/NowPlayingLayout.h"

#include "kit/ThemeFont.h"
#include "layouts/LayoutParts.h"
#include "layouts/PressStyle.h"
#include "overlay/CardParts.h"
#include "overlay/ThemedButtonStyle.h"
#include "overlay/Urgency.h"
#include "platform/HueShift.h"
#include "platform/Localized.h"
#include "ui/Material.h"
#include "ui/Paint.h"
#include "ui/views/ColorScheme.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

constexpr double gap = 0.09;
constexpr double rise = 14;
// Outer width, with the inset on both sides included; the progress bar gets 680 - 2 × 34 = 612.
constexpr double cardWidth = 680;
constexpr double inset = 34;
constexpr double barsHigh = 70;

std::function<Path(Rect)> rounded(double r)
{
    // Returns a function of the box, so the same radius fits whatever size the material, fill or
    // border is given.
    return [r](Rect box) { return Path::roundedRect(box, r); };
}

} // namespace

std::string NowPlayingLayout::mmss(double seconds)
{
    // Rounding to whole seconds first lets the carry reach the minutes: 119.6 gives 2:00. Expects
    // zero or more, which holds for the elapsed time that progress() returns.
    long long s = std::llround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

NowPlayingLayout::Progress NowPlayingLayout::progress(double remaining, double leadMinutes)
{
    Progress p;
    // With a lead of 5 minutes and 75 s left, total is 300, fraction 0.75 and elapsed 225. With
    // 400 s left, before the lead begins, fraction and elapsed both stay at 0.
    p.total = 60 * std::max(leadMinutes, 1.0);
    // From the start on the track counts as fully played, however late it gets.
    if (remaining <= 0) {
        p.fraction = 1;
        p.elapsed = p.total;
    } else {
        p.fraction = std::clamp(1 - remaining / p.total, 0.0, 1.0);
        p.elapsed = std::max(p.total - remaining, 0.0);
    }
    return p;
}

double NowPlayingLayout::barHeight(int i, double t)
{
    // The height stays between 21 and 70, so a bar never vanishes. The index shifts both phase and
    // speed, which keeps the bars out of step: at t = 0 bar 0 is 21 high and bar 1 about 68.
    return barsHigh * (0.3 + 0.7 * std::fabs(std::sin(1.3 * i + t * (1.6 + 0.37 * i))));
}

View NowPlayingLayout::equaliser(double t)
{
    Views bars;
    for (int i = 0; i < 5; ++i)
        bars.push_back(Capsule(Color::white(1, 0.85)).frame(9, barHeight(i, t)));
    // The fixed height holds the row still while the bars change; without it the row would be as
    // tall as its tallest bar.
    return HStack(Spacing(6), VAlign::Bottom, bars).frame(std::nullopt, barsHigh, Alignment::bottom());
}

View NowPlayingLayout::art() const
{
    Color accent = ctx.theme.accent;
    SystemTime start = ctx.meeting.start;
    View square = ShapeView(rounded(16), Paint::linear({accent, hueShifted(accent, -0.08, 0.7, 0.55)}, {0, 0}, {1, 1}))
                      .shadow(accent.opacity(0.35), 20);
    // Only the bars are inside the frame ticker; the gradient square and its shadow are built once
    // outside it.
    View bars = withUrgencyAndLive([start](const std::optional<Urgency>& urgency, bool live) {
        return frameMoment(start, urgency, live, "equaliser", [urgency](const Moment&, SystemTime now) {
            // The urgency's extra is added to the seconds themselves, so it moves all the bars
            // along, each at its own rate.
            return NowPlayingLayout::equaliser(referenceSeconds(now) + (urgency ? urgency->extraTime(now, 2) : 0));
        });
    });
    // Bars in a 70 high box, 26 above the bottom of the 140 square, leave 44 free above.
    return ZStack({square, bars.padding(Edge::Bottom, 26)}, Alignment::bottom()).frame(140, 140).id("art");
}

View NowPlayingLayout::progressRow(const Moment& m) const
{
    const OverlayTheme& t = ctx.theme;
    Progress p = progress(m.remaining, ctx.options.leadMinutes);
    double w = cardWidth - 2 * inset;
    // The knob is 12 wide, so moving it back by 6 centres it on the end of the fill. At fraction
    // 0.75 the fill is 459 wide and the knob spans 453 to 465; at 0 it reaches 6 past the left
    // end.
    View bar = ZStack({Capsule(t.text.opacity(0.16)), Capsule(t.accent).frame(p.fraction * w, 5).id("progressFill"),
                       Circle(t.text).frame(12, 12).shadow(t.accent.opacity(0.8 * m.level), 6).offset(p.fraction * w - 6, 0)},
                      Alignment{HAlign::Leading, VAlign::Center})
                   .frame(w, 5)
                   .id("progressBar");
    View times;
    // Until the start the row shows elapsed time and time left with a minus; at 0 and after, the
    // clock moves to the left and the badge takes the right side.
    if (m.remaining > 0) {
        times = HStack(VAlign::Center, {Text(mmss(p.elapsed)), Spacer(), Text("-" + m.clock())});
    } else {
        View badge = Text(localized("LIVE"))
                         .font(themeFont(t, 12, FontWeight::Bold))
                         .tracking(2)
                         .foreground(t.accentText)
                         .padding(EdgeInsets{2, 8, 2, 8})
                         .background(Capsule(t.accent));
        times = HStack(VAlign::Center, {Text(m.clock()), Spacer(), badge});
    }
    times = times.font(themeFont(t, 14, FontWeight::Medium).withMonospacedDigits()).foreground(t.text.opacity(0.6));
    return VStack(Spacing(8), HAlign::Center, {bar, times});
}

View NowPlayingLayout::controls() const
{
    const OverlayTheme& t = ctx.theme;
    Views row;
    if (ctx.hasJoin()) {
        // The action keeps its own copy of the callback, as a click comes long after this call,
        // and tests it first because it may be unset.
        auto join = ctx.onJoin;
        View play = SymbolView("play.fill")
                        .font(Font::system(22, FontWeight::Bold))
                        .foreground(t.accentText)
                        .frame(58, 58)
                        .background(Circle(t.accent))
                        .shadow(t.accent.opacity(0.5), 14);
        View label = HStack(Spacing(14), VAlign::Center,
                            {play, Text(joinLabel(ctx.meeting)).font(themeFont(t, 18, FontWeight::Semibold)).foreground(t.text).fixedSize()});
        row.push_back(Button(label, [join] {
                          if (join)
                              join();
                      }).buttonStyle(PressStyle()));
    }
    // Added even without a play button, so the other two buttons stay at the right edge.
    row.push_back(Spacer());
    // A copy of the theme, so the smaller scale reaches these two buttons and nothing else.
    OverlayTheme small = t;
    small.buttonScale = 0.8;
    auto snooze = ctx.onSnooze, dismiss = ctx.onDismiss;
    row.push_back(Button(Text("Snooze " + std::to_string(ctx.options.snoozeMinutes) + " min"), [snooze] {
                      if (snooze)
                          snooze();
                  }).buttonStyle(ThemedButtonStyle(small, false, false)));
    row.push_back(Button(Text(localized("Dismiss")), [dismiss] {
                      if (dismiss)
                          dismiss();
                  }).buttonStyle(ThemedButtonStyle(small, false, false)));
    return HStack(Spacing(18), VAlign::Center, row);
}

View NowPlayingLayout::card() const
{
    const OverlayTheme& t = ctx.theme;
    SystemTime start = ctx.meeting.start;
    // `t` is a reference, but capturing it by value copies the theme, so the closure does not
    // depend on this object staying alive.
    View label = withUrgency([t, start](const std::optional<Urgency>& urgency) {
        return liveMoment(start, urgency, 1, [t](const Moment& m, SystemTime) {
            bool playing = m.phase == MeetingPhase::Go || m.phase == MeetingPhase::Late;
            return Text(localized(playing ? "Now playing" : "Up next"))
                .font(themeFont(t, 13, FontWeight::Semibold))
                .textCase(TextCase::Upper)
                .tracking(3)
                .foreground(t.accent);
        });
    });
    std::string details;
    if (ctx.options.showAttendees && ctx.meeting.attendeeCount > 1)
        details = std::to_string(ctx.meeting.attendeeCount) + " people";
    // The separator appears only after a people count: 5 attendees and a calendar named Work give
    // "5 people · Work", a lone attendee just "Work". With both options off the text is empty.
    if (ctx.options.showCalendar)
        details += (details.empty() ? "" : " \u00b7 ") + ctx.meeting.calendarName;
    View info = VStack(Spacing(8), HAlign::Leading,
                       {label, CardTitle(ctx.meeting, t, {.alignment = HAlign::Leading, .lineLimit = 2}),
                        cardPart(Text(details).font(themeFont(t, 18)).foreground(t.text.opacity(0.65)), CardPart::Details)});
    NowPlayingLayout self = *this;
    View progress = withUrgency([self, start](const std::optional<Urgency>& urgency) {
        return liveMoment(start, urgency, 0.25, [self](const Moment& m, SystemTime) { return self.progressRow(m); });
    });
    StrokeStyle hairline;
    // From back to front: material, dark tint, hairline. The dark scheme is set on this background
    // alone and does not reach the content in front of it.
    View glass = ZStack({MaterialView(Material::ultraThin(), rounded(30)), ShapeView(rounded(30), Color::black().opacity(0.35)),
                         StrokeBorder(rounded(30), t.text.opacity(0.12), hairline)})
                     .environment(colorScheme, ColorScheme::Dark)
                     .shadow(Color::black().opacity(0.4), 40, 0, 20);
    // Padding is applied before the frame, so the equal minimum and maximum width of 680 fixes the
    // outer size and leaves 612 for the content.
    return VStack(Spacing(26), HAlign::Leading,
                  {HStack(Spacing(26), VAlign::Center, {art(), info}), cardPart(progress, CardPart::Countdown).id("progress"),
                   controls(), HintLine(ctx, std::nullopt, 0.42).id("hints")})
        .padding(inset)
        .frame(Frame{.minW = cardWidth, .maxW = cardWidth, .alignment = {HAlign::Leading}})
        .background(glass)
        .id("player");
}

View NowPlayingLayout::body() const
{
    auto step = [](View v, int k) { return staged(v, k, gap, rise); };
    // The card is revealed as one piece; the line under it follows 0.09 s later.
    return VStack(Spacing(18), HAlign::Leading,
                  {step(card(), 0),
                   step(StillOnLine(ctx, std::nullopt).frame(Frame::maxWidth(680).align({HAlign::Leading})).padding(Edge::Leading, 8), 1)})
        .padding(Edge::Leading, 140)
        .frame(Frame::fill().align({HAlign::Leading, VAlign::Center}));
}

} // namespace ovra
