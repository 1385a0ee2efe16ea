#include "ViewDriving.h"

#include "platform/VirtualLoop.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ViewHost.h"

namespace ovra::bench {

std::optional<Point> centreOf(const std::vector<AccessibilityElement>& tree, const std::string& label)
{
    for (const auto& e : tree) {
        if (e.label == label)
            return Point{e.frame.midX(), e.frame.midY()};
        if (auto inner = centreOf(e.children, label))
            return inner;
    }
    return std::nullopt;
}

WindowEvent pointer(WindowEvent::Type type, Point p, int button) { return WindowEvent{type, p, {}, button, 0, {}, 0}; }

void settle(ViewHost& host, VirtualLoop& loop, int passes)
{
    for (int i = 0; i < passes; ++i) {
        host.update();
        loop.runUntilIdle();
    }
    host.update();
}

} // namespace ovra::bench
