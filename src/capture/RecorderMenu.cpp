// The recorder's live clip: the menu's pages move on springs that run on the frame clock, so the
// tour is recorded from a window while the main loop turns, not rendered frame by frame.
#include "capture/Recorder.h"

#include "calendar-views/CalendarMode.h"
#include "calendar/CalendarSource.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "capture/RestoredSettings.h"
#include "capture/SnapshotCapture.h"
#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "overlay/OverlayNotifications.h"
#include "overlay/OverlayView.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VideoWriter.h"
#include "platform/VirtualLoop.h"
#include "sample-data/SampleData.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/OverlayLiveness.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

// At 30 frames per second this makes 435 slots. The last page step, at 12.5 s, leaves 2 s for the
// page to come to rest.
constexpr double tourSeconds = 14.5;
// Falls between the steps at 2.5 s and 7.0 s, so the poster shows the calendar page 2 s after it
// was called up.
constexpr double tourPoster = 4.5;
constexpr std::int64_t tourBitrate = 4'500'000;
// The menu builds, loads and settles before the first frame.
constexpr double warmUpSeconds = 0.8;
// About eight steps fit in one 33 ms frame slot, so a new slot is noticed soon after it begins.
constexpr double stepSeconds = 0.004;
// Frames waiting for the encoder: half a second of them rides out its slow moments (~110 MB).
constexpr int livePooledFrames = 12;

// Measured on the main loop's clock, which is the one that moves when the loop is virtual.
double secondsSince(SystemTime start)
{
    return std::chrono::duration<double>(MainLoop::main().now() - start).count();
}

// The view keeps the scheduler as a plain pointer, so the scheduler has to outlive whatever window
// shows it.
View tourView(Scheduler* scheduler, const OverlayTheme& theme)
{
    MenuOverlayView menu;
    menu.scheduler = scheduler;
    menu.auth = &CalendarAuth::shared();
    menu.baseTheme = theme;
    menu.nav = std::make_shared<MenuNavigation>(false, false, false);
    menu.settings = [scheduler](const OverlayTheme& t, std::function<void()>, std::function<void()> dismiss) {
        return SnapshotCapture::menuSettingsPage(scheduler, t, std::move(dismiss));
    };
    menu.onPreview = [] {};
    menu.onClose = [] {};
    menu.providers = &ThemeRendering::providers();

    OverlayView overlay;
    overlay.content = OverlayContent::menu(menu.body());
    overlay.theme = theme;
    overlay.options = OverlayOptions::current();
    overlay.live = false;
    overlay.animate = true;
    overlay.liveness = OverlayLiveness::always();
    overlay.providers = &ThemeRendering::providers();
    return overlay.body();
}

} // namespace

// The directions sum to 0, so the tour ends on the page where it began: 1, 0, −1, 0 after the four
// steps. The times must stay ascending for dueEvents to return them in order.
const Recorder::PageEvent Recorder::tourEvents[4] = {{2.5, 1}, {7.0, -1}, {9.5, -1}, {12.5, 1}};

std::vector<Recorder::PageEvent> Recorder::dueEvents(double previous, double current)
{
    std::vector<PageEvent> due;
    // Open at the start and closed at the end, so intervals that follow on from each other deliver
    // an event once: (2.498, 2.502] returns the step at 2.5, and the next interval no longer does.
    // A long stall can return several.
    for (const PageEvent& event : tourEvents)
        if (previous < event.seconds && event.seconds <= current)
            due.push_back(event);
    return due;
}

double Recorder::tourOffset(SystemTime now)
{
    int hour = LocalCalendar::hourOf(now);
    // Hour 18 is included, so 18:59 still gives 0. At 20:00 the result is 13 h 52 min, or 49,920
    // s, on a night without a clock change.
    if (hour >= 8 && hour <= 18)
        return 0;
    return std::chrono::duration<double>(LocalCalendar::nextTime(now, 9, 52) - now).count();
}

Recorder::LiveCapture Recorder::live(const std::string& name, double seconds, double poster, const std::string& folder,
                                     const View& view, const std::function<void(double, double)>& events)
{
    LiveCapture capture;
    std::string path = SnapshotCapture::fileIn(folder, name + ".mp4");
    files::remove(path);
    bool virtualTime = dynamic_cast<VirtualLoop*>(&MainLoop::main()) != nullptr;
    auto writer = VideoWriter::create(path, {.width = width,
                                             .height = height,
                                             .fps = fps,
                                             .bitrate = tourBitrate,
                                             .pooledFrames = livePooledFrames,
                                             .whenBusy = virtualTime ? VideoWriter::WhenBusy::Wait
                                                                     : VideoWriter::WhenBusy::Drop});
    if (!writer) {
        std::fprintf(stderr, "Could not create %s.mp4.\n", name.c_str());
        return capture;
    }
    const int slots = int(seconds * fps);
    std::int64_t last = -1;
    bool posterWritten = false;
    {
        // 1440 × 900 points at a scale of 4/3 give the 1920 × 1200 pixels the writer was created
        // for. The enclosing block closes the window before the writer finishes.
        SnapshotCapture::CaptureWindow window(view, {1440, 900}, scale);
        SnapshotCapture::runLoopFor(warmUpSeconds);
        // Taken after the warm-up, so slot 0 and the event times count from the settled menu.
        SystemTime start = MainLoop::main().now();
        double previous = -1, current = secondsSince(start);
        Image kept;
        while (current < seconds) {
            events(previous, current);
            SnapshotCapture::runLoopFor(stepSeconds);
            double elapsed = secondsSince(start);
            // Rounds to the nearest slot: 0.018 s is already slot 1. Near the end this can reach
            // the slot count, as 14.49 s gives 435, which the check below turns away. After a
            // stall the slots in between are passed over.
            std::int64_t slot = std::llround(elapsed * fps);
            if (slot > last && slot < slots) {
                // Without a frame, the last slot stays as it was and the next step tries the same
                // slot again.
                if (std::optional<Image> frame = window.frame()) {
                    kept = frame->asPremultipliedBGRA();
                    VideoFrame pixels = encoderFrame(kept);
                    // Timed on the steady clock because a virtual loop's clock would show no time
                    // passing here.
                    auto began = std::chrono::steady_clock::now();
                    bool queued = writer->append(pixels, slot);
                    capture.appendMillis.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
                    (queued ? capture.appended : capture.dropped) += 1;
                    // Moves on for a dropped frame too, so a full encoder isn't offered the same
                    // slot again.
                    last = slot;
                    // The poster is a frame the clip shows at its time.
                    if (queued && !posterWritten && double(slot) / fps >= poster) {
                        posterWritten = true;
                        SnapshotCapture::saveQuietly(folder, name + ".jpg", SnapshotCapture::jpeg(kept, jpegQuality),
                                                     "its picture couldn't be encoded");
                    }
                }
            }
            previous = current;
            current = secondsSince(start);
        }
    }
    // Counts up to the last slot grabbed, including those passed over or dropped; it is 0 if no
    // frame was grabbed.
    capture.slots = int(last + 1);
    if (!writer->finish()) {
        files::remove(path);
        return capture;
    }
    std::printf("Wrote %s.mp4 (%d frames, live)\n", name.c_str(), capture.slots);
    std::fflush(stdout);
    return capture;
}

Recorder::LiveCapture Recorder::menu(const std::string& folder)
{
    // The clock's offset is 0 again after the tour, however it ends.
    struct OffsetReset {
        // Declared first in the function and so destroyed last, after the scheduler that was
        // filled under the shifted clock.
        ~OffsetReset() { OvraClock::offset = 0; }
    } reset;
    // Uses the system clock, so an offset already in place doesn't enter the calculation.
    double offset = tourOffset(systemNow());
    if (offset != 0)
        OvraClock::offset = offset;
    NoCalendars source;
    Scheduler scheduler(source);
    // Has to follow the offset, since the sample meetings are laid out around the application
    // clock's present time.
    scheduler.loadSample(SampleData::calendars(), SampleData::meetings(OvraClock::now()));
    RestoredSettings calendarMode({calendarModeKey});
    Settings::standard().set(calendarModeKey, std::string("week"));
    // The recording is over and its window closed when live returns, so the view's pointer to the
    // local scheduler holds throughout.
    return live("menu", tourSeconds, tourPoster, folder, tourView(&scheduler, OverlayTheme::named("aurora")),
             [](double previous, double current) {
                 // Each step is posted as text, "1" or "-1", for the menu to turn its page.
                 for (const PageEvent& event : dueEvents(previous, current))
                     NotificationCenter::shared().post(ovraMenuPage, std::to_string(event.direction));
             });
}

} // namespace ovra
