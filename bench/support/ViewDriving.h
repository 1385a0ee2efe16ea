#pragma once

// Driving a view host the way the view benchmarks do: finding an element by its label, pointer
// events, and letting the loop and the host settle.

#include "platform/Geometry.h"
#include "ui/WindowBackend.h"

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
WindowEvent pointer(WindowEvent::Type type, Point p, int button = 1);
// Updates the host and runs the loop until idle, `passes` times, then updates once more.
void settle(ViewHost& host, VirtualLoop& loop, int passes = 4);

} // namespace ovra::bench
