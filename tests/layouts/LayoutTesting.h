#pragma once

#include "calendar/Meeting.h"
#include "overlay/Urgency.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace ovra::testing {

using namespace std::chrono_literals;

// 2026-03-10 14:00 UTC (15:00 in Berlin): the start of every test meeting.
inline SystemTime meetingStart() { return SystemTime(std::chrono::seconds(1773151200)); }

inline SystemTime after(double seconds)
{
    return meetingStart() + std::chrono::duration_cast<Duration>(Seconds(seconds));
}

inline Meeting testMeeting(std::optional<std::string> link = "https://meet.google.com/abc-defg-hij")
{
    Meeting m;
    m.id = "m1";
    m.title = "Quarterly design review";
    m.start = meetingStart();
    m.end = meetingStart() + 45min;
    m.joinURL = std::move(link);
    m.attendeeCount = 6;
    m.calendarName = "Work";
    return m;
}

// A moment `remaining` seconds before the start, with or without an urgency.
inline Moment momentAt(double remaining, bool urgent = true)
{
    std::optional<Urgency> u;
    if (urgent)
        u = Urgency{meetingStart()};
    return Moment(meetingStart(), after(-remaining), u);
}

// The theme with `layout` set on a copy.
OverlayTheme themed(const std::string& id, std::optional<ThemeLayout> layout = {});

struct CardRender {
    OverlayTheme theme;
    OverlayOptions options;
    double remaining = 600;          // seconds before the start
    bool urgent = false;             // an urgency in the environment
    bool live = false;               // revealLive
    std::optional<Meeting> previous;
    Meeting meeting = testMeeting();
    Size size{1920, 1080};
};

// The meeting card of `r` over a flat fill of its theme's background, at the clock override of
// `remaining` seconds before the start; the host is laid out and its ids' frames are readable.
class RenderedCard {
public:
    explicit RenderedCard(const CardRender& r);
    ~RenderedCard();
    Image image();
    bool writePng(const std::string& name);
    std::optional<Rect> frameOf(const std::string& id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where renders go to be looked at (beside the test's working folder, never the repository).
std::string pngFolder();

// A colour of the image at a point (in pixels), straight alpha.
Color pixelAt(const Image& image, int x, int y);
// How much of a region differs from a colour by more than `tolerance` in some channel (0 … 1).
double shareUnlike(const Image& image, Rect region, Color color, double tolerance = 0.04);

} // namespace ovra::testing
