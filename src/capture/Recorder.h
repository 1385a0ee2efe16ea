#pragma once

#include "calendar/Meeting.h"
#include "overlay/OverlayEnvironment.h"
#include "platform/MainLoop.h"
#include "ui/views/Forward.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Image;
struct OverlayTheme;
struct VideoFrame;

// `--record`: the demonstration clips as H.264 MP4 files with a JPEG poster each, the 1200 × 630
// social picture and a live tour of the menu. Every clip but the tour is drawn frame by frame, each
// frame a fresh render at 1920 × 1200 with the application clock pinned to the moment it shows, so
// the videos don't depend on how fast frames render. Standard output carries one "Wrote" line per
// completed file; what fails gets a sentence on standard error. Main thread.
namespace Recorder {

constexpr int fps = 30;
constexpr int width = 1920;
constexpr int height = 1200;
constexpr double scale = 4.0 / 3.0;
// The JPEG quality that stands for a compression factor of 0.82.
constexpr int jpegQuality = 82;

// The designed themes with a clip each, in the order they are written.
extern const char* const styleIds[12];

// Today at 10:00 on the wall clock, the same for the whole process.
SystemTime meetingStart();
// The meeting of every clip, starting at meetingStart.
Meeting meeting();

// Writes the clips whose names are in `only` (all of them, "og" and "menu" when it is empty), in
// the order of the clip list whatever the order of `only`. Creates the folder.
void run(const std::string& folder, const std::vector<std::string>& only);

// While a clip is drawn, the surfaces of a frame are kept for the next; when it ends, what it drew
// with goes back to the system before the next clip: those surfaces, the effects' textures and
// pictures, the heap its renders and the encoder's threads freed.
class ClipMemory {
public:
    ClipMemory();
    ~ClipMemory();
    ClipMemory(const ClipMemory&) = delete;
    ClipMemory& operator=(const ClipMemory&) = delete;

private:
    std::shared_ptr<void> surfaces_;
};

// One clip drawn offscreen: `seconds × 30` frames, frame i the view `frame(i / 30)`; the poster is
// the frame at `poster` seconds. A frame that renders nothing is left out (the one before stays).
void clip(const std::string& name, double seconds, double poster, const std::string& folder, std::int64_t bitrate,
          const std::function<View(double t)>& frame);

// The overlay of the meeting in the theme, `t` seconds after 7 s before its start (sets the clock).
View themeFrame(const OverlayTheme& theme, bool ring, double t);
// The hero clip: the desktop, the background fading in and the card popping in, both leaving again.
View heroFrame(double t);
// The overlay of "nebula" through the last 10.5 s before the start, its background building up.
View buildupFrame(double t);
// Clicks on four themes in turn, three ripples each.
View ripplesFrame(double t);

// How the hero shows its card and background at `t`.
struct HeroLook {
    double cardScale = 0.94;
    double cardOpacity = 0;
    double cardBlur = 8;
    double backgroundOpacity = 0;
};
HeroLook heroLook(double t);

// What the ripples clip shows at `t` (the clock at `now`): the theme and the clicks made so far.
struct RipplesMoment {
    std::string themeId;
    std::vector<ClickRipple> ripples;
};
RipplesMoment ripplesAt(double t, SystemTime now);

// What the writer takes of a picture: its premultiplied BGRA pixels, held (not copied) until encoded.
VideoFrame encoderFrame(const Image& image);

// The social picture "og.jpg".
void og(const std::string& folder);


// A page step of the tour: at `seconds` after the capture starts, `direction` is posted.
struct PageEvent {
    double seconds;
    int direction;
};
extern const PageEvent tourEvents[4];
// The tour's steps due in (previous, current], in order.
std::vector<PageEvent> dueEvents(double previous, double current);
// What the tour adds to the application clock when it starts at `now`: outside 8:00–18:59 the
// clock is moved on to the next 09:52, so the sample day looks like a working morning.
double tourOffset(SystemTime now);

struct LiveCapture {
    int slots = 0;                    // frame slots the clip spans
    int appended = 0;                 // of them appended
    int dropped = 0;                  // grabbed while the encoder had no frame free (the one before shows on)
    std::vector<double> appendMillis; // each append on the calling thread
};
// Records `view` live in a window at 1920 × 1200: the main loop turns in 4 ms steps and the window's
// frame is appended at each new 30 fps slot of the loop's clock; `events` is called before each
// step with the elapsed seconds of the step before (−1 at first) and now. On a real loop a frame
// the encoder has no room for is dropped rather than waited for (waiting would stall the view it
// records); on the virtual loop, whose clock stands still meanwhile, it is waited for.
LiveCapture live(const std::string& name, double seconds, double poster, const std::string& folder, const View& view,
                 const std::function<void(double previous, double current)>& events);
// The live tour of the menu: home, the calendar page, home, the widgets page, home.
LiveCapture menu(const std::string& folder);

} // namespace Recorder

} // namespace ovra
