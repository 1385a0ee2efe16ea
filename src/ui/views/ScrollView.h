#pragma once

#include "platform/Geometry.h"
#include "ui/views/ViewAnimation.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// Scroll views: a shared controller tracks and sets the offset.
class ScrollController {
public:
    Point offset() const { return offset_; }
    Size contentSize() const { return content_; }
    Size viewportSize() const { return viewport_; }
    void scrollTo(Point offset, std::optional<ViewAnimation> animation = {});
    // Scrolls the view with id `id` into view at the top (or leading) edge, or centred in the
    // viewport; with an animation the move animates.
    enum class Anchor { Leading, Center };
    void scrollTo(const std::string& id, Anchor anchor = Anchor::Leading, std::optional<ViewAnimation> animation = {});
    // The sizes the next layout will find, for content of known size: a scrollTo before the first
    // layout is then kept instead of being clamped to the start.
    void expectSizes(Size content, Size viewport);
    std::function<void(Point)> onOffsetChange;

    // For the toolkit.
    Point offset_;
    Size content_, viewport_;
    std::optional<std::string> pendingId_;
    Anchor pendingAnchor_ = Anchor::Leading;
    std::function<void()> changed_;
    void clamp();
};
enum class Axis { Horizontal, Vertical };
View ScrollView(View content, Axis axis = Axis::Vertical, std::shared_ptr<ScrollController> controller = {});

} // namespace ovra
