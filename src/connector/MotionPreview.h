#pragma once

#include "calendar/Meeting.h"
#include "platform/Geometry.h"
#include "platform/MainLoop.h"

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Image;
class SceneSimulation;
struct OverlayTheme;

// What the motion sheet and the scene moments share: the preview meeting, a simulation of the
// theme's scene stepped in 1/30 s steps on the application clock, and one picture of the overlay.
namespace PreviewMotion {

inline constexpr double stepSeconds = 1.0 / 30;

// What one prop did over the frames.
struct Track {
    Point minP{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Point maxP{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    double path = 0;  // points travelled
    double top = 0;   // fastest step, points per second
    std::optional<Point> last;
    std::vector<std::string> shown;  // "appears at …", "hides at …"
    std::optional<bool> wasVisible;
};

struct Tracking {
    SystemTime first;         // tracking starts here
    SystemTime meetingStart;  // times are told relative to it
    std::map<std::string, Track> tracks;
    std::map<std::string, std::string> lastSaid;
    std::vector<std::string> speech;
};

// The time `seconds` after `t` (before it when negative).
SystemTime later(SystemTime t, double seconds);

// "Weekly design review", starting at now rounded to the nearest minute, 30 minutes long.
Meeting previewMeeting();

// The theme's overlay scene simulated from `at`, or nothing when it has no prop and no widget. A
// script runs (synchronously) only when its stored check passed. Stops the script when it ends.
class Simulation {
public:
    Simulation(const OverlayTheme& theme, SystemTime at, const Meeting& meeting);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    const std::shared_ptr<SceneSimulation>& get() const { return simulation_; }
    SceneSimulation* operator->() const { return simulation_.get(); }
    explicit operator bool() const { return simulation_ != nullptr; }

private:
    std::shared_ptr<SceneSimulation> simulation_;
};

// Steps `now` to `target` (never back), pinning the application clock at each step, and tracks the
// props once at or after `tracking->first`.
void advance(SystemTime target, SystemTime& now, SceneSimulation* simulation, Tracking* tracking = nullptr);

// The overlay for the meeting at the application clock's time, with the simulation's props; a null
// image when nothing was drawn.
Image picture(const OverlayTheme& theme, const Meeting& meeting, std::shared_ptr<SceneSimulation> simulation, double scale);

} // namespace PreviewMotion

} // namespace ovra
