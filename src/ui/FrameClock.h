#pragma once

#include "platform/MainLoop.h"
#include "platform/Signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

// Media time in seconds: while a frame is delivered, that frame's time; otherwise the main loop's
// clock (virtual in tests). Animations are stamped with it.
double mediaTime();
double mediaTime(SystemTime t);

// A window's display link: it ticks at the frame rate only while frames are wanted (an animation
// runs, a client observes every frame, or someone asked for one), and not at all when idle or paused.
// In manual mode nothing is scheduled; `pump` delivers frames (tests, off-screen recording).
class FrameClock {
public:
    enum class Mode { Loop, Manual };
    using Callback = std::function<void(double frameTime)>;

    explicit FrameClock(Mode mode = Mode::Loop, double framesPerSecond = 60);
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // Runs last in each frame (the compositor draws there).
    void setFrameHandler(Callback handler);
    // Called every frame until removed (timelines that update every frame).
    Subscription addObserver(Callback observer);
    // Called at the clock's rate until removed, without asking for frames (work that follows the
    // display's pace but draws only when it changes something). Not in manual mode or while paused.
    Subscription addTickObserver(Callback observer);
    // Asks for one more frame, at the next display frame or (with a rate) within 1/rate seconds.
    void requestFrame();
    void requestFrame(double framesPerSecond);
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    // A frame is wanted (and, in loop mode and not paused, scheduled).
    bool wantsFrame() const;
    double interval() const { return interval_; }
    // Follows the screen the window is on.
    void setFramesPerSecond(double framesPerSecond);

    // Delivers a frame now at `at` (default: the current media time) if one is wanted, or always
    // with force. Returns whether it delivered. Works in either mode.
    bool pump(std::optional<double> at = {}, bool force = false);

    struct Counters {
        std::uint64_t frames = 0; // frames delivered
        std::uint64_t scheduled = 0; // wake-ups scheduled on the main loop
        std::uint64_t ticks = 0; // ticks given to the tick observers
    };
    const Counters& counters() const { return counters_; }

private:
    void schedule();
    void tick();

    Mode mode_;
    double interval_;
    bool paused_ = false;
    bool requested_ = false;
    double wantedDelay_ = 0; // until the next frame the requests need
    double scheduledDelay_ = 0;
    bool delivering_ = false;
    Callback handler_;
    Signal<double> observers_;
    Timer timer_;
    void scheduleTicks();
    Signal<double> tickObservers_;
    Timer tickTimer_;
    double tickInterval_ = 0; // the interval tickTimer_ runs at
    Counters counters_;
};

} // namespace ovra
