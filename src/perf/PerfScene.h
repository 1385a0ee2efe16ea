#pragma once

#include "calendar/Meeting.h"
#include "platform/Geometry.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>

namespace ovra {

class OverlayWindow;
struct OverlayTheme;

// One scripted scene of the benchmark: how long it plays, whether its layers must animate, the
// content of each covering window and the automation run on every refresh.
struct PerfScene {
    std::string name;  // parts joined by " · ", the theme's id last
    double seconds = 0;
    bool animated = false;
    std::function<View()> view;  // called once per window
    std::function<void(double elapsed, OverlayWindow& window)> drive;
    std::function<void()> setUp = [] {};
    std::function<void()> tearDown = [] {};
};

namespace PerfSuite {

// A point given with y up from the bottom edge of a `size` box, in y-down points of the same box.
Point fromYUp(Point yUp, Size size);
// The pointer path of scene automations at `t` seconds: 0.7 and 1.1 cycles a second around the
// window's middle. Sets the pointer override to it (screen points) and returns it in window points.
Point sweep(double t, OverlayWindow& window);
// The same point without the override, for a window frame in screen points.
Point sweepPoint(double t, Rect frame);
// A left click (down, then up) at a window point, delivered as the platform delivers it.
void click(OverlayWindow& window, Point at);

// The meeting every overlay scene shows, starting `seconds` from now.
Meeting sampleMeeting(double startsIn);
// Whether a theme's scene counts as animated: an animation kind, an image background or a
// drifting custom background.
bool animatedByTheme(const OverlayTheme& theme);
// "overlay · <id>", 3 s: the meeting 300 s ahead, the pointer sweeping and clicking every 0.5 s.
PerfScene overlayScene(const OverlayTheme& theme);
// "last seconds · <id>", 4.5 s: a meeting starting 2.5 s after each play's set-up.
PerfScene lastMinuteScene(const OverlayTheme& theme);

} // namespace PerfSuite

} // namespace ovra
