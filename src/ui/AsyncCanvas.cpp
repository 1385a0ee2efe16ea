/*
 * Renders a draw callback into an image on a pool worker and passes the result to a layer on the
 * main loop. request() starts a job or leaves one waiting, and a job's completion starts the
 * waiting one, so a single job is in flight. Canvas and jobs share the State, which lives until
 * the last of them lets go; a generation number and a flag tell a late completion that its frame
 * is no longer wanted.
 */
#include "ui/AsyncCanvas.h"

#include "platform/WorkerPool.h"
#include "ui/Canvas.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/QtBridge.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace ovra {

namespace {
struct Request {
    Size size;
    double scale = 1;
    double time = 0;
};
} // namespace

struct AsyncCanvas::State {
    // Main thread only.
    LayerRef layer;
    Draw draw;
    bool alive = true;
    bool pending = false; // a job's result is still to come back
    std::uint64_t generation = 0; // results of older generations are dropped
    std::optional<Request> queued;
    std::uint64_t delivered = 0;
    // Shared with the worker.
    std::mutex mutex;
    std::condition_variable finished;
    // Cleared on the worker once drawing ends, while `pending` stays set until the completion runs
    // on the main loop.
    bool running = false;
};

namespace {

void start(const std::shared_ptr<AsyncCanvas::State>& state, Request request)
{
    state->pending = true;
    {
        // Set before the job is queued, so drawNow() also waits for one that no worker has picked
        // up yet.
        std::lock_guard lock(state->mutex);
        state->running = true;
    }
    auto result = std::make_shared<QImage>();
    std::uint64_t generation = state->generation;
    // The job takes its own copy of the callback, so a later setDraw() can't change it under the
    // worker.
    WorkerPool::shared().run(
        [state, draw = state->draw, request, result] {
            // Rounded up to cover a partial pixel, and at least 1 so an empty size still gives an
            // image: 100.3 points at 1.5 make 151 pixels.
            int w = std::max(1, int(std::ceil(request.size.width * request.scale)));
            int h = std::max(1, int(std::ceil(request.size.height * request.scale)));
            QImage image = makeSurface(w, h);
            image.fill(Qt::transparent);
            if (draw) {
                QPainter p(&image);
                p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
                p.scale(request.scale, request.scale);
                p.setClipRect(QRectF(0, 0, request.size.width, request.size.height));
                Canvas canvas(p, request.size);
                draw(canvas, request.size, request.time);
            }
            *result = std::move(image);
            std::lock_guard lock(state->mutex);
            state->running = false;
            state->finished.notify_all();
        },
        [state, result, request, generation] {
            state->pending = false;
            if (!state->alive)
                return;
            if (generation == state->generation && state->layer) {
                // Removes the callback that drawNow() may have left on the layer.
                state->layer->setDraw({});
                state->layer->setContents(Image::frame(*result, FrameAlpha::Translucent, request.scale));
                ++state->delivered;
            }
            // Reached even when this frame was dropped, or a request made after drawNow() would
            // stay queued.
            if (state->queued) {
                Request next = *state->queued;
                state->queued.reset();
                start(state, next);
            }
        });
}

} // namespace

AsyncCanvas::AsyncCanvas(std::shared_ptr<Layer> layer) : state_(std::make_shared<State>())
{
    state_->layer = std::move(layer);
}

AsyncCanvas::~AsyncCanvas()
{
    state_->alive = false;
    state_->queued.reset();
    state_->layer.reset();
}

void AsyncCanvas::setDraw(Draw draw) { state_->draw = std::move(draw); }

void AsyncCanvas::request(Size size, double scale, double time)
{
    Request r{size, scale, time};
    if (state_->pending) {
        state_->queued = r;
        return;
    }
    start(state_, r);
}

void AsyncCanvas::drawNow(Size size, double time)
{
    // Makes the completion of a job still in flight discard its frame, which would otherwise
    // replace the one set here.
    ++state_->generation;
    state_->queued.reset();
    {
        // The callback is not asked to be reentrant: let the worker finish first.
        std::unique_lock lock(state_->mutex);
        state_->finished.wait(lock, [this] { return !state_->running; });
    }
    if (!state_->layer)
        return;
    state_->layer->setContents(std::nullopt);
    // The layer's closure gets its own copy, so it can still draw after the canvas is gone or has
    // a new callback.
    Draw draw = state_->draw;
    if (!draw) {
        state_->layer->setDraw({});
        return;
    }
    state_->layer->setDraw([draw, size, time](Canvas& canvas) { draw(canvas, size, time); });
}

bool AsyncCanvas::drawing() const { return state_->pending; }

std::uint64_t AsyncCanvas::framesDelivered() const { return state_->delivered; }

} // namespace ovra
