#pragma once

#include "backgrounds/ShaderUniforms.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/Urgency.h"
#include "platform/Lifetime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

class Image;

namespace CustomEffects {
struct Compiled;
}

// Draws one live shader background on the render thread, ticking at its screen's refresh rate:
// fills the frame's uniforms, adapts the render scale to the GPU's times, keeps at most two
// frames in flight (a third is skipped, never waited for) and hands each read-back frame to
// `present` on the main loop. The view owns it on the main thread.
class ShaderDrawer : public std::enable_shared_from_this<ShaderDrawer> {
public:
    // What the view last told the drawer.
    struct State {
        std::optional<ShaderUniforms> base;
        std::optional<Urgency> urgency;
        std::optional<ClickRipple> click;
        double clockOffset = 0; // seconds added to the system time
        std::optional<SystemTime> clockOverride;
        Size points;
        double scale = 2; // the window's pixels per point
        Rect screenRect; // the view in desktop points
        double hz = 60;
        bool followPointer = true;
        std::optional<std::string> knobs;
        // A compiled custom effect drawn in place of the built-in kind.
        std::shared_ptr<const CustomEffects::Compiled> effect;
    };

    // `present` runs on the main loop with each frame; `pointer` gives the desktop pointer from
    // the render thread (the cursor override wins over it).
    static std::shared_ptr<ShaderDrawer> make(std::function<void(const Image&)> present,
                                              std::function<Point()> pointer = {});
    ~ShaderDrawer();

    // Main thread (any thread, in fact: under the state's lock).
    void setState(State state);
    State state() const;

    // Starts ticking on the render thread at the state's rate; nothing when running.
    void start();
    void stop();
    bool running() const;
    // Draws the first frame at once and waits for it, at most 100 ms; true when it came in time
    // (and was presented).
    bool drawFirstFrame();

    // The current render scale (render thread's value).
    double resolution() const;

    struct Render;

private:
    ShaderDrawer() = default;
    Lifetime life_;
    std::shared_ptr<Render> render_;
    std::shared_ptr<void> ticker_;
};

namespace ShaderDrawerTesting {
// The most frames any drawer of the process had in flight at once.
int mostInFlight();
} // namespace ShaderDrawerTesting

// The size in pixels a drawer renders a view of `points` at: rounded half away from zero, never
// below 1 pixel.
std::pair<int, int> drawableSize(Size points, double scale, double resolution);
// The settled-scale key: the kind number (or effect hash), a space, then "WxH" in whole points.
std::string settledKey(const std::string& background, Size points);

} // namespace ovra
