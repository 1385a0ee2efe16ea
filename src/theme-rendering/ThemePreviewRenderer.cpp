/*
 * Renders a theme's overlay for a given or sample meeting and encodes it as PNG bytes. png() fills
 * a request, has the renderer build the view and draws it as a still; bad widths, a null image or
 * an empty encoding give an empty result.
 */
#include "theme-rendering/ThemePreviewRenderer.h"

#include "platform/OvraClock.h"
#include "theme-rendering/ThemeRendering.h"
#include "ui/Image.h"
#include "ui/views/ViewValue.h"

#include <chrono>
#include <cmath>

namespace ovra::ThemePreviewRenderer {

namespace {
constexpr Size frame{1440, 900};
constexpr double sampleLengthSeconds = 1800;
} // namespace

std::optional<std::vector<std::uint8_t>> png(const ThemeRenderer& renderer, const OverlayTheme& theme, double width, const std::optional<Meeting>& meeting,
                                             std::shared_ptr<SceneSimulation> scene, bool animate)
{
    // Rejects NaN and infinity too, since the width becomes the drawing scale below.
    if (!std::isfinite(width) || width <= 0)
        return std::nullopt;
    ThemeRendering::Request request;
    request.meeting = meeting ? *meeting : sampleMeeting(30);
    request.theme = theme;
    request.options = OverlayOptions{.ringCountdown = false, .showAttendees = true, .showCalendar = true,
                                     .snoozeMinutes = 1, .leadMinutes = 1};
    request.animate = animate;
    request.drawsBackground = true;
    request.showsWidgets = true;
    request.shaderKnobsKey = "preview";
    request.scene = std::move(scene);
    // Layout stays at 1440 × 900 points and only the scale changes: a width of 720 draws at 0.5.
    Image image = ThemeRendering::renderStill(renderer.overlayView(request), frame, width / frame.width);
    if (image.isNull())
        return std::nullopt;
    auto bytes = image.pngData();
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

Meeting sampleMeeting(double startingInSeconds)
{
    using namespace std::chrono;
    Meeting m;
    m.id = "preview";
    m.title = "Weekly design review";
    // Timed from the application clock, so a pinned override fixes the meeting's times as well.
    // Fractions of a second survive as far as SystemTime can hold them.
    m.start = OvraClock::now() + duration_cast<SystemTime::duration>(duration<double>(startingInSeconds));
    m.end = m.start + seconds(long(sampleLengthSeconds));
    m.joinURL = "https://meet.google.com/";
    m.attendeeCount = 6;
    m.calendarName = "Work";
    m.triggersOverlay = true;
    m.isOrganizer = true;
    return m;
}

} // namespace ovra::ThemePreviewRenderer
