/*
 * Renders the meeting overlay to JPEG files, one for each pair of selected theme and countdown
 * phase. The outer loop walks the themes and the inner one the phase table; each pass pins the
 * application clock, builds a fresh meeting and draws one request that is reused with its theme
 * and meeting replaced. The pinned clock is state shared with the whole process, so it is released
 * once the loops end.
 */
#include "capture/PhaseSnapshots.h"

#include "capture/SnapshotCapture.h"
#include "platform/OvraClock.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <algorithm>
#include <chrono>

namespace ovra {

namespace {

constexpr const char* reviewTitle = "Weekly design review";
constexpr const char* longTitle = "Quarterly planning: roadmap, hiring and budget review with the leadership team";
// The JPEG encoder's quality for a compression factor of 0.8.
constexpr int jpegQuality = 80;
constexpr auto startAhead = std::chrono::seconds(3600);

} // namespace

const PhaseSnapshots::Phase PhaseSnapshots::phases[7] = {
    {"1-calm", -720, reviewTitle}, {"2-approach", -180, reviewTitle}, {"3-final", -30, reviewTitle},
    {"4-ten", -6, reviewTitle},    {"5-go", 0.35, reviewTitle},      {"6-late", 130, reviewTitle},
    {"7-long", -30, longTitle},
};

void PhaseSnapshots::render(const std::string& folder, const std::vector<std::string>& only)
{
    SnapshotCapture::createFolder(folder);
    // Read before the loops first pin the clock, so all pictures share one start. If it is 09:00
    // now, the meeting starts at 10:00, "1-calm" is drawn at 09:48 and "6-late" at 10:02:10.
    SystemTime start = OvraClock::now() + startAhead;
    ThemeRendering::Request request;
    request.options = {.ringCountdown = false, .showAttendees = true, .showCalendar = true, .snoozeMinutes = 1, .leadMinutes = 1};
    request.animate = true;
    for (const OverlayTheme& theme : OverlayTheme::all()) {
        if (!only.empty() && std::find(only.begin(), only.end(), theme.id) == only.end())
            continue;
        if (!SnapshotCapture::namesAFile(theme.id)) {
            SnapshotCapture::skipTheme(theme.id);
            continue;
        }
        request.theme = theme;
        for (const Phase& phase : phases) {
            // The clock has to be pinned before the overlay is drawn. The detour through a double
            // duration keeps fractions such as the 0.35 s of "5-go".
            OvraClock::override = start + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(phase.seconds));
            request.meeting = SnapshotCapture::meeting("phases", phase.title, start);
            std::string name = theme.id + "-" + phase.label + ".jpg";
            std::optional<Image> image = SnapshotCapture::rendererImage(ThemeRendering::overlay(request));
            if (!image) {
                SnapshotCapture::save(folder, name, std::nullopt);
                continue;
            }
            SnapshotCapture::save(folder, name, SnapshotCapture::jpeg(*image, jpegQuality), "its picture couldn't be encoded");
        }
    }
    OvraClock::override.reset();
}

} // namespace ovra
