#pragma once

// Driving a view host the way the view benchmarks do: finding an element by its label, pointer
// events, and letting the loop and the host settle.

#include "platform/Geometry.h"
#include "ui/WindowBackend.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ovra {
struct AccessibilityElement;
class ViewHost;
class VirtualLoop;
} // namespace ovra

namespace ovra::bench {

// The centre of the first element with that label, depth first.
std::optional<Point> centreOf(const std::vector<AccessibilityElement>& tree, const std::string& label);
// The first element with that label, depth first, or null.
const AccessibilityElement* elementOf(const std::vector<AccessibilityElement>& tree, const std::string& label);
WindowEvent pointer(WindowEvent::Type type, Point p, int button = 1);
// A key press carrying that text and key code.
WindowEvent keyDown(const std::string& text, int code = 0);
// Runs the loop until nothing is left to do, work on other threads included: it waits for the
// worker pool's and the loop queues' jobs in flight and runs what they post
// (VirtualLoop::runUntilSettled). Throws when that work is still running after 20 s: an operation
// that stopped before its work ended would be counted short.
void drain(VirtualLoop& loop);
// Updates the host and drains the loop, `passes` times, then once more.
void settle(ViewHost& host, VirtualLoop& loop, int passes = 4);
// Composites the host's layers once, with a fresh compositor onto a fresh surface of that size: what
// a first frame costs beyond building the views.
void renderFirstFrame(ViewHost& host, Size size);
// The layers in the host's tree, its own included (a structural count of what compositing walks).
std::size_t layersIn(const ViewHost& host);

// What a settled view did over a stretch of frames at rest.
struct RestCounts {
    int frames = 0;  // updates the host asked for
    double updates = 0;
};
// `frames` frames of 1/60 s on the loop, updating the host only when it asks.
RestCounts atRest(ViewHost& host, VirtualLoop& loop, int frames = 600);

} // namespace ovra::bench
