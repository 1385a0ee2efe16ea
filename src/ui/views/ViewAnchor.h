#pragma once

#include "platform/Geometry.h"
#include "ui/views/ViewValue.h"

#include <memory>
#include <optional>

namespace ovra {

class Window;

// Where a view is on screen, for a popup anchored to it: filled by `anchored(view, anchor)` while
// the view lives (empty before it is built and after it goes).
class ViewAnchor {
public:
    bool empty() const { return alive_.expired(); }
    // The window showing the view (through enclosing hosts), none while it is in none.
    Window* window() const;
    // The view's laid-out frame in desktop points (window origin + frame in the window).
    std::optional<Rect> screenFrame() const;

private:
    friend View anchored(View view, std::shared_ptr<ViewAnchor> anchor);
    Node* node_ = nullptr;
    std::weak_ptr<bool> alive_;
};

View anchored(View view, std::shared_ptr<ViewAnchor> anchor);

} // namespace ovra
