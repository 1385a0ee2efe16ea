/*
 * Gathers the raw timing of one scene run between start and stop. Meanwhile the clock's ticks fill
 * the vsyncs and the main loop's passes fill the busy times; stop joins the two through
 * PerfMath::frameWork and adds the recorder's samples. Both callbacks hold this object's address,
 * so it must stay in place until stop.
 */
#include "perf/PerfProbe.h"

#include "platform/MainLoop.h"
#include "platform/PerfRecorder.h"
#include "ui/FrameClock.h"

namespace ovra {

void PerfProbe::start(FrameClock* clock)
{
    if (!clock)
        return;
    startTime_ = mediaTime();
    PerfRecorder::shared().start();
    vsyncs_.reserve(4096);
    busy_.reserve(8192);
    ticks_ = clock->addTickObserver([this](double frameTime) {
        vsyncs_.push_back(frameTime);
        if (onFrame)
            onFrame(mediaTime() - startTime_);
    });
    passes_ = MainLoop::main().observePasses([this](LoopPass p) { pass(p); });
}

void PerfProbe::pass(LoopPass p)
{
    double now = mediaTime();
    // Qt's dispatcher may say it woke more than once before it blocks again: the pass runs from the
    // first of those.
    if (p == LoopPass::Began) {
        if (passStart_ == 0)
            passStart_ = now;
    } else if (passStart_ > 0) {
        // Reached only with a recorded start, so an end seen first, as when observing begins
        // mid-pass, is not counted.
        busy_.push_back({now, now - passStart_});
        passStart_ = 0;
    }
}

PerfRaw PerfProbe::stop()
{
    ticks_ = {};
    passes_ = {};
    auto& recorder = PerfRecorder::shared();
    recorder.stop();
    auto samples = recorder.drain();
    PerfRaw raw;
    // Must come before vsyncs_ is moved out on the next line.
    raw.frameWork = PerfMath::frameWork(vsyncs_, busy_);
    raw.vsyncs = std::move(vsyncs_);
    for (auto& [name, times] : samples.ticks)
        raw.ticks.emplace(name, std::move(times));
    raw.gpu = std::move(samples.gpu);
    raw.scales = std::move(samples.scales);
    raw.steps = samples.steps;
    raw.reversals = samples.reversals;
    raw.mismatched = samples.mismatched;
    vsyncs_ = {};
    busy_ = {};
    return raw;
}

} // namespace ovra
