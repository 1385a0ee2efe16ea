/*
 * Composes a full-screen control-room display from layers with different redraw rates. The
 * backdrop and the readouts depend on ctx alone, the header is rebuilt five times a second from a
 * Moment, and the orbit dot moves each frame while the overlay is live. Header and dot read the
 * urgency for themselves, so a change there need not pass through body(). The ellipse and its dot
 * are separate views that must share the same inset, tilt and padding to stay aligned.
 */
#include "layouts/MissionLayout.h"

#include "calendar/DateFormats.h"
#include "layouts/LayoutParts.h"
#include "overlay/CardParts.h"
#include "overlay/ThemeFonts.h"
#include "overlay/Urgency.h"
#include "overlay/UrgencyGlow.h"
#include "platform/Localized.h"
#include "ui/Canvas.h"
#include "ui/Paint.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

constexpr double gap = 0.09;
constexpr double rise = 14;
// Characters in the label column of a readout; longer labels are cut to this width.
constexpr std::size_t readoutWidth = 9;
constexpr double arm = 44;
constexpr double tick = 10;
constexpr double orbitRate = 0.35; // rad/s
constexpr double orbitTilt = -0.12217; // −7°
// The orbit reaches past its frame: 70 pt left and right, 20 pt above and below.
constexpr EdgeInsets orbitReach{-20, -70, -20, -70};

Font face(const OverlayTheme& t, double size, FontWeight w = FontWeight::Regular) { return countdownFont(t, size, w); }

} // namespace

std::string MissionLayout::tClock(double seconds)
{
    // Rounding comes before the choice of format, so 3599.6 becomes 3600 and prints as 01:00:00,
    // never as 60:00. The sign is dropped here, and the header shows it in words instead.
    long long n = std::llround(std::fabs(seconds));
    char text[40];
    if (n < 3600)
        std::snprintf(text, sizeof text, "%02lld:%02lld", n / 60, n % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", n / 3600, (n / 60) % 60, n % 60);
    return text;
}

std::string MissionLayout::status(const Moment& m)
{
    switch (m.phase) {
    case MeetingPhase::Calm: return "STANDBY";
    case MeetingPhase::Approach: return "GO FOR LAUNCH";
    // Exactly 10 s left still reads as the final count; the text changes once less than 10 s
    // remain.
    case MeetingPhase::Final: return m.remaining >= 10 ? "FINAL COUNT" : "IGNITION SEQUENCE";
    case MeetingPhase::Go: return "LIFTOFF";
    case MeetingPhase::Late: return "IN FLIGHT";
    }
    // Reached just for a value outside the enumerators, since each case above returns.
    return {};
}

double MissionLayout::orbitAngle(SystemTime now, const std::optional<Urgency>& urgency)
{
    // The urgency's extra is added after the rate is applied, so it counts directly in radians.
    // Without an urgency the dot turns evenly, 3.5 rad in 10 s.
    return referenceSeconds(now) * orbitRate + (urgency ? urgency->extraTime(now, 3) : 0);
}

Path MissionLayout::brackets(Size s)
{
    double w = s.width, h = s.height;
    Path p;
    // Each corner is one stroke from arm end through the corner to the other arm end, so its two
    // arms join. On a 1000 × 600 screen the top right one runs (956, 0), (1000, 0), (1000, 44).
    p.moveTo({arm, 0}).lineTo({0, 0}).lineTo({0, arm});
    p.moveTo({w - arm, 0}).lineTo({w, 0}).lineTo({w, arm});
    p.moveTo({arm, h}).lineTo({0, h}).lineTo({0, h - arm});
    p.moveTo({w - arm, h}).lineTo({w, h}).lineTo({w, h - arm});
    // The ticks start on the edge and point inward; at a width of 1000 the top one runs from (500,
    // 0) to (500, 10).
    p.moveTo({w / 2, 0}).lineTo({w / 2, tick});
    p.moveTo({w / 2, h}).lineTo({w / 2, h - tick});
    p.moveTo({0, h / 2}).lineTo({tick, h / 2});
    p.moveTo({w, h / 2}).lineTo({w - tick, h / 2});
    return p;
}

View HUDBrackets(Color color)
{
    return CanvasView([color](Canvas& canvas, Size size) {
        StrokeStyle line;
        canvas.stroke(MissionLayout::brackets(size), color, line);
    });
}

View OrbitPath(Color color)
{
    return CanvasView([color](Canvas& canvas, Size size) {
               // The origin moves to the centre before the rotation, so the ellipse tilts about
               // its own middle. In the other order its centre would swing around the canvas
               // corner.
               canvas.translate(size.width / 2, size.height / 2);
               canvas.rotate(orbitTilt);
               // OrbitDot uses the same inset of 8 for its radii; change both together or the dot
               // leaves the dashed line.
               double rx = size.width / 2 - 8, ry = size.height / 2 - 8;
               StrokeStyle dashed;
               dashed.dash = {2, 6};
               canvas.stroke(Path::ellipse({-rx, -ry, 2 * rx, 2 * ry}), color.opacity(0.16), dashed);
           })
        .padding(orbitReach);
}

View OrbitDot(Color accent, double angle)
{
    return GeometryReader([accent, angle](Size size) {
               double rx = size.width / 2 - 8, ry = size.height / 2 - 8;
               // A point on the untilted ellipse, measured from the centre. The offset below
               // rotates it by the tilt: at angle 0 it goes from (rx, 0) to about (0.993 rx,
               // -0.122 rx), so the right end sits higher.
               double x = rx * std::cos(angle), y = ry * std::sin(angle);
               // The ellipse's tilt, turned on screen about its centre.
               double c = std::cos(orbitTilt), s = std::sin(orbitTilt);
               // The dot is offset from the centre of a frame as large as the reader's space,
               // which makes the offset relative to the ellipse's centre.
               return Circle(accent)
                   .frame(8, 8)
                   .shadow(accent, 8)
                   .offset(x * c - y * s, x * s + y * c)
                   .frame(size.width, size.height);
           })
        .padding(orbitReach);
}

View Orbit(Color color, Color accent, double angle) { return ZStack({OrbitPath(color), OrbitDot(accent, angle)}); }

View MissionLayout::readout(const std::string& label, const std::string& value) const
{
    // Cutting first keeps the padding count on the next line from wrapping below zero, as both
    // sizes are unsigned. "CREW" gets five spaces, so each value starts at the same character
    // column.
    std::string padded = label.substr(0, readoutWidth);
    padded.append(readoutWidth - padded.size(), ' ');
    const Color text = ctx.theme.text;
    return (Text(padded).foreground(text.opacity(0.7)) + Text(value).foreground(text)).font(face(ctx.theme, 15));
}

View MissionLayout::header() const
{
    MissionLayout self = *this;
    SystemTime start = ctx.meeting.start;
    return withUrgency([self, start](const std::optional<Urgency>& urgency) {
        // A tick of 0.2 s keeps the shown seconds at most about a fifth of a second behind the
        // drawing time.
        return liveMoment(start, urgency, 0.2, [self](const Moment& m, SystemTime now) {
            const OverlayTheme& t = self.ctx.theme;
            View left = VStack(Spacing(6), HAlign::Leading,
                               {Text(localized("OVRA MISSION CONTROL")).font(face(t, 13, FontWeight::Medium)).tracking(3).foreground(t.accent),
                                self.readout("LMT", DateFormats::fixed("HH:mm:ss").format(now))});
            bool hot = m.phase == MeetingPhase::Final || m.phase == MeetingPhase::Go;
            // The words carry the sign that tClock drops. At exactly 0 the label is already
            // T-PLUS, while 0.3 s before the start it still says T-MINUS above a clock rounded to
            // 00:00.
            View right = VStack(Spacing(4), HAlign::Trailing,
                                {Text(localized(m.remaining > 0 ? "T-MINUS" : "T-PLUS"))
                                     .font(face(t, 13, FontWeight::Medium))
                                     .tracking(3)
                                     .foreground(t.text.opacity(0.7)),
                                 Text(tClock(m.remaining))
                                     .font(face(t, 46, FontWeight::Medium).withMonospacedDigits())
                                     .foreground(t.text)
                                     .shadow(t.accent.opacity(m.level * 0.5 + 0.4), 12),
                                 Text(status(m))
                                     .font(face(t, 13, FontWeight::Medium))
                                     .tracking(3)
                                     .foreground(hot ? t.accent : t.text.opacity(0.7))});
            // Both halves fill the same area and are pinned to opposite corners. Only the right
            // one is a card part, so the local time stays when the countdown is left out.
            return ZStack({left.frame(Frame::fill().align(Alignment::topLeading())),
                           cardPart(right.frame(Frame::fill().align(Alignment::topTrailing())), CardPart::Countdown).id("tclock")});
        });
    });
}

View MissionLayout::readouts() const
{
    const Meeting& m = ctx.meeting;
    Views rows;
    rows.push_back(readout("WINDOW", DateFormats::range(m.start, m.end)));
    // A count of 0 or 1 adds no row.
    if (ctx.options.showAttendees && m.attendeeCount > 1)
        rows.push_back(readout("CREW", std::to_string(m.attendeeCount)));
    if (ctx.options.showCalendar)
        rows.push_back(readout("CHANNEL", m.calendarName));
    return VStack(Spacing(6), HAlign::Leading, rows);
}

View MissionLayout::centre() const
{
    const OverlayTheme& t = ctx.theme;
    SystemTime start = ctx.meeting.start;
    Color text = t.text, accent = t.accent;
    View orbit = withUrgencyAndLive([start, text, accent](const std::optional<Urgency>& urgency, bool live) {
        // The frame ticker wraps the dot alone, and the Moment it supplies is ignored because the
        // angle needs just the drawing time and the urgency.
        View dot = frameMoment(start, urgency, live, "orbit", [accent, urgency](const Moment&, SystemTime now) {
            return OrbitDot(accent, orbitAngle(now, urgency));
        });
        // Only the dot moves each frame; the dashed ellipse is drawn once.
        return ZStack({OrbitPath(text), dot});
    });
    View title = UrgencyGlow(CardTitle(ctx.meeting, t, {.alignment = HAlign::Center}), t.accent,
                             t.glow * 0.4, 22, 0.5)
                     .frame(Frame::maxWidth(980));
    // The padding comes before the background, so the orbit's box includes it and the ellipse
    // clears the title and buttons. Hit testing is off for the orbit, which keeps it from taking
    // clicks.
    return VStack(Spacing(22), HAlign::Center, {title, ButtonRow(ctx, 14).padding(Edge::Top, 10)})
        .padding(EdgeInsets{80, 60, 80, 60})
        .background(orbit.allowsHitTesting(false))
        .id("centre");
}

View MissionLayout::body() const
{
    const OverlayTheme& t = ctx.theme;
    // The gradient is clear out to a radius of 300 and darkens to 0.55 black at 1000. Like the
    // brackets it goes through fullBleed, so a nudge of the card does not shift it.
    View vignette = fullBleed(Rectangle(Paint::radial({{0, Color::clear()}, {1, Color::black().opacity(0.55)}}, {0.5, 0.5}, 300, 1000))
                                  .allowsHitTesting(false));
    View brackets = fullBleed(HUDBrackets(t.text.opacity(0.45)).id("brackets").padding(48).allowsHitTesting(false));
    EdgeInsets margins{76, 84, 76, 84};
    auto shaded = [](View v) { return v.shadow(Color::black().opacity(0.8), 6); };
    View bottomRight = VStack(Spacing(8), HAlign::Trailing,
                              {StillOnLine(ctx, face(t, 14)).frame(Frame::maxWidth(520).align({HAlign::Trailing})),
                               HintLine(ctx, face(t, 13), 0.45)});
    // Later children lie on top, so the centre with its buttons comes last. The backdrop and
    // brackets are not staged and stand from the start; the header follows, then both bottom
    // corners together, then the centre.
    return ZStack({vignette, brackets, staged(shaded(header().padding(margins)), 0, gap, rise),
                   cardPart(staged(shaded(readouts().padding(margins).frame(Frame::fill().align(Alignment::bottomLeading()))), 1, gap, rise),
                            CardPart::Details),
                   staged(shaded(bottomRight.padding(margins).frame(Frame::fill().align(Alignment::bottomTrailing()))), 1, gap, rise),
                   staged(centre(), 2, gap, rise)});
}

} // namespace ovra
