#pragma once

#include "perf/PerfMath.h"
#include "perf/PerfRaw.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"

#include <functional>
#include <vector>

namespace ovra {

class FrameClock;

// The probe of one scene run: follows the measured window's refresh through its clock's ticks
// (which ask for no frame, as a display link doesn't), times every pass of the main loop and switches
// the recorder on for the run. Main thread only.
class PerfProbe {
public:
    // Called on every refresh with the seconds since `start`.
    std::function<void(double elapsed)> onFrame;

    // Without a clock (a window that has none) nothing is measured and the recorder is untouched.
    void start(FrameClock* clock);
    // Switches the recorder off and hands over everything gathered.
    PerfRaw stop();

private:
    void pass(LoopPass pass);

    Subscription ticks_;
    Subscription passes_;
    std::vector<double> vsyncs_;
    std::vector<PerfMath::Pass> busy_;
    double passStart_ = 0;
    double startTime_ = 0;
};

} // namespace ovra
