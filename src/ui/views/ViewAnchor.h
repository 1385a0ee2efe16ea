#pragma once

#include "platform/Geometry.h"
#include "platform/Lifetime.h"
#include "ui/views/ViewValue.h"

#include <memory>
#include <optional>

namespace ovra {

class EnvironmentMap;
class Window;

// Where a view is on screen, for a popup anchored to it: filled by `anchored(view, anchor)` while
// the view lives (empty before it is built and after it goes).
class ViewAnchor {
public:
    bool empty() const { return !alive_; }
    // The window showing the view (through enclosing hosts), none while it is in none.
    Window* window() const;
    // The view's laid-out frame in desktop points (window origin + frame in the window).
    std::optional<Rect> screenFrame() const;
    // The environment the view is built under (none while it lives in no tree).
    std::shared_ptr<const EnvironmentMap> environment() const;

private:
    friend View anchored(View view, std::shared_ptr<ViewAnchor> anchor);
    Node* node_ = nullptr;
    Lifetime::Token alive_; // of the node
};

View anchored(View view, std::shared_ptr<ViewAnchor> anchor);

// The view under `environment` in place of what its parent passes down (unchanged when none),
// for content shown in another tree than the one it belongs with: it sees that tree's values,
// but its look (text style, button style, tint, disabling) starts from the defaults.
View inheriting(View view, std::shared_ptr<const EnvironmentMap> environment);

} // namespace ovra
