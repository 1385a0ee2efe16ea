#pragma once

#include "platform/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace ovra {

class Canvas;
class Layer;

// Draws a layer's contents on a worker of the shared pool into a buffer of its own and hands the
// finished frame to the layer (as a producer frame, drawn 1:1) on the main loop, so a moving
// full-screen canvas costs the main thread a blit. One frame draws at a time; requests made
// meanwhile are folded into one, drawn next at the newest time. The drawing is clipped to the
// layer's bounds. Main thread only, except the draw callback, which runs on a worker and must
// touch nothing but its canvas and its own captured values.
class AsyncCanvas {
public:
    using Draw = std::function<void(Canvas& canvas, Size size, double time)>;

    explicit AsyncCanvas(std::shared_ptr<Layer> layer);
    // A frame still drawing is dropped when it finishes (the worker keeps what it needs alive).
    ~AsyncCanvas();
    AsyncCanvas(const AsyncCanvas&) = delete;
    AsyncCanvas& operator=(const AsyncCanvas&) = delete;

    // A new callback applies from the next request on.
    void setDraw(Draw draw);
    // Asks for the frame at media time `time`, `size` points at `scale` pixels per point.
    void request(Size size, double scale, double time);
    // Deterministic form for off-screen renders: drops what is drawing and makes the layer draw
    // the frame at `time` itself, on the calling thread, at whatever scale it is rendered.
    void drawNow(Size size, double time);
    // A frame is drawing on a worker.
    bool drawing() const;
    // Frames handed to the layer from a worker.
    std::uint64_t framesDelivered() const;

    struct State; // shared with the frame drawing on a worker

private:
    std::shared_ptr<State> state_;
};

} // namespace ovra
