/*
 * Builds scenes for the benchmark: an overlay for a made-up meeting, drawn with a given theme,
 * while the pointer sweeps over it. Each scene is a bundle of callbacks: view makes the content,
 * setUp resets the state of a play and drive moves the pointer for the time t. State that changes
 * between calls sits behind a shared_ptr, because each lambda holds its own copies.
 */
#include "perf/PerfScene.h"

#include "backgrounds/CursorOverride.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "platform/OvraClock.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "ui/Window.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

namespace ovra::PerfSuite {

namespace {

constexpr double clickEvery = 0.5;
constexpr const char* dot = " \u00b7 ";

View overlayBody(const OverlayTheme& theme, const Meeting& meeting)
{
    OverlayView root;
    root.content = OverlayContent::meeting(meeting);
    root.theme = theme;
    root.options = OverlayOptions::current();
    // Set after the copy, which would otherwise overwrite it.
    root.options.leadMinutes = 1;
    root.live = true;
    root.animate = true;
    root.liveness = OverlayLiveness::always();
    root.drawsBackground = true;
    root.showsWidgets = true;
    root.providers = &ThemeRendering::providers();
    return root.body();
}

} // namespace

Point fromYUp(Point yUp, Size size)
{
    return {yUp.x, size.height - yUp.y};
}

// Two sines of 0.7 and 1.1 cycles per second trace a path that starts in the centre and repeats
// every 10 s, staying within 10 to 90 % of the width and 15 to 85 % of the height. At t = 0.5 in a
// 1000 × 500 frame the point is about (824, 304).
Point sweepPoint(double t, Rect frame)
{
    Point yUp{frame.width / 2 + 0.4 * frame.width * std::sin(1.4 * std::numbers::pi * t),
              frame.height / 2 + 0.35 * frame.height * std::sin(2.2 * std::numbers::pi * t)};
    return fromYUp(yUp, frame.size());
}

// The cursor override gets the position offset by the window's origin, while the returned point
// stays relative to the window, as click passes it on.
Point sweep(double t, OverlayWindow& window)
{
    Rect frame = window.frame();
    Point p = sweepPoint(t, frame);
    CursorOverride::shared().set(Point{frame.x + p.x, frame.y + p.y});
    return p;
}

void click(OverlayWindow& window, Point at)
{
    for (auto type : {WindowEvent::Type::PointerDown, WindowEvent::Type::PointerUp})
        window.window().deliver({.type = type, .position = at, .button = 1});
}

Meeting sampleMeeting(double startsIn)
{
    Meeting m;
    m.id = "perf";
    m.title = "Weekly design review";
    m.start = std::chrono::time_point_cast<SystemTime::duration>(
        OvraClock::now() + std::chrono::duration<double>(startsIn));
    m.end = m.start + std::chrono::seconds(1800);
    m.joinURL = "https://meet.google.com/abc-defg-hij";
    m.attendeeCount = 6;
    m.calendarName = "Work";
    m.isAllDay = false;
    m.triggersOverlay = true;
    m.isOrganizer = true;
    return m;
}

bool animatedByTheme(const OverlayTheme& theme)
{
    if (theme.animation)
        return true;
    if (std::holds_alternative<ThemeBackground::Image>(theme.background.kind))
        return true;
    if (auto* custom = std::get_if<ThemeBackground::Custom>(&theme.background.kind))
        return custom->drift;
    return false;
}

PerfScene overlayScene(const OverlayTheme& theme)
{
    PerfScene s;
    s.name = "overlay" + std::string(dot) + theme.id;
    s.seconds = 3;
    s.animated = animatedByTheme(theme);
    Meeting meeting = sampleMeeting(300);
    s.view = [theme, meeting] { return overlayBody(theme, meeting); };
    auto lastClick = std::make_shared<std::optional<double>>();
    // A time left from an earlier play would make the difference in drive negative and hold back
    // the clicks. Once reset, the first call clicks at once.
    s.setUp = [lastClick] { lastClick->reset(); };
    s.drive = [lastClick](double t, OverlayWindow& window) {
        Point at = sweep(t, window);
        if (!*lastClick || t - **lastClick > clickEvery) {
            *lastClick = t;
            click(window, at);
        }
    };
    return s;
}

PerfScene lastMinuteScene(const OverlayTheme& theme)
{
    PerfScene s;
    s.name = "last seconds" + std::string(dot) + theme.id;
    s.seconds = 4.5;
    s.animated = true;
    auto meeting = std::make_shared<Meeting>(sampleMeeting(2.5));
    s.view = [theme, meeting] { return overlayBody(theme, *meeting); };
    // Renewed for each play, or a repeat could begin after the meeting had started. From 2.5 s
    // before the start, a 4.5 s play runs about 2 s past it.
    s.setUp = [meeting] { *meeting = sampleMeeting(2.5); };
    s.drive = [](double t, OverlayWindow& window) { sweep(t, window); };
    return s;
}

} // namespace ovra::PerfSuite
