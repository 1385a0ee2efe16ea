#pragma once

#include "ui/Image.h"

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

// What came of one submitted frame.
struct FrameDone {
    double gpuSeconds = 0; // from the flush until the GPU's fence signalled
    std::optional<Image> image; // the read-back frame; none when reading failed
};

// Two frames in flight for one drawer: each slot is a target, a fence and a read-back buffer.
// A frame that finds both slots busy is skipped, never waited for. The fence is waited for and
// the pixels read back on a completion thread of its own context, so the render thread never
// blocks on the GPU. A read-back buffer is reused once no `Image` holds it any more.
class FrameSlots {
public:
    static constexpr int count = 2;
    FrameSlots();
    ~FrameSlots();
    FrameSlots(const FrameSlots&) = delete;
    FrameSlots& operator=(const FrameSlots&) = delete;

    // Render thread: binds a free slot's target at width × height for drawing; false when both
    // slots are in flight or the target can't be made.
    bool begin(int width, int height);
    // Render thread: fences and flushes what was drawn since `begin`; `done` runs on the
    // completion thread once the GPU is through and the pixels are read.
    void submit(FrameAlpha alpha, double scale, std::function<void(FrameDone)> done);
    // Starts the completion thread and its context ahead of the first frame.
    static void startCompletion();
    // Frames submitted and not yet done.
    int inFlight() const;

    struct Slot;

private:
    std::shared_ptr<Slot> slots_[count];
    Slot* current_ = nullptr;
};

} // namespace ovra
