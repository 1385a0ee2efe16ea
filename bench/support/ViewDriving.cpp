/*
 * Steps a view host by hand for the benchmarks, on a loop whose time moves when the caller
 * advances it. Updating the host and draining the loop alternate, since each can leave work for
 * the other. The lookups work on an accessibility tree the caller already holds, and the counts
 * read the host's layers and counters.
 */
#include "ViewDriving.h"

#include "platform/VirtualLoop.h"
#include "ui/Compositor.h"
#include "ui/QtBridge.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ViewHost.h"

#include <QImage>

#include <chrono>
#include <stdexcept>

namespace ovra::bench {

// Tests an element before its children, and its whole subtree before the next sibling. The result
// points into `tree`, so it is valid no longer than that vector is left alive and unchanged.
const AccessibilityElement* elementOf(const std::vector<AccessibilityElement>& tree, const std::string& label)
{
    for (const auto& e : tree) {
        if (e.label == label)
            return &e;
        if (const auto* inner = elementOf(e.children, label))
            return inner;
    }
    return nullptr;
}

std::optional<Point> centreOf(const std::vector<AccessibilityElement>& tree, const std::string& label)
{
    if (const auto* e = elementOf(tree, label))
        return Point{e->frame.midX(), e->frame.midY()};
    return std::nullopt;
}

WindowEvent pointer(WindowEvent::Type type, Point p, int button) { return WindowEvent{type, p, {}, button, 0, {}, 0}; }

WindowEvent keyDown(const std::string& text, int code)
{
    WindowEvent e = pointer(WindowEvent::Type::KeyDown, {}, 0);
    e.key = code;
    e.text = text;
    return e;
}

void drain(VirtualLoop& loop)
{
    if (!loop.runUntilSettled())
        throw std::runtime_error("work on another thread didn't end within 20 s");
}

// The last round also runs when `passes` is 0; the default of 4 makes five updates and five
// drains.
void settle(ViewHost& host, VirtualLoop& loop, int passes)
{
    for (int i = 0; i < passes; ++i) {
        host.update();
        drain(loop);
    }
    host.update();
    drain(loop);
}

void renderFirstFrame(ViewHost& host, Size size)
{
    Compositor compositor;
    compositor.setRoot(host.layer());
    // A frame the compositor renders writes every pixel: its target needs no clearing first.
    QImage target = makeUnclearedSurface(int(size.width), int(size.height));
    compositor.render(target, 1, 0);
}

static std::size_t layersIn(const Layer& l)
{
    // Starts at 1 for the layer itself: a layer with two childless sublayers gives 3.
    std::size_t n = 1;
    for (const LayerRef& s : l.sublayers())
        n += layersIn(*s);
    return n;
}

std::size_t layersIn(const ViewHost& host) { return layersIn(*host.layer()); }

RestCounts atRest(ViewHost& host, VirtualLoop& loop, int frames)
{
    RestCounts counts;
    // The host's counter runs on from earlier work, so the stretch's share is the difference from
    // this reading.
    auto before = host.counters().updates;
    for (int i = 0; i < frames; ++i) {
        loop.advance(std::chrono::milliseconds(1000 / 60));
        // A frame in which the host asks for nothing still advances the loop but isn't counted.
        if (host.needsUpdate()) {
            host.update();
            ++counts.frames;
        }
    }
    counts.updates = double(host.counters().updates - before);
    return counts;
}

} // namespace ovra::bench
