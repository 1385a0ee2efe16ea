#pragma once

#include "platform/Geometry.h"
#include "ui/views/ViewValue.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace ovra {

class Layer;
class ViewHost;
class Window;
using LayerRef = std::shared_ptr<Layer>;

// A page hosted in a tree of its own whose layer an owner moves (a pager sets its sublayer transform
// and opacity). The owner keeps the surface and decides when the hosted root changes; the view that
// shows it (`HostedPage`) takes the size offered and carries input into the tree where
// `takesPointer` allows. The root is shown as given: environment values the tree needs (colour
// scheme, liveness) are copied in by the owner. Main thread.
class PageSurface {
public:
    // Shown at the next update (of the hosted tree once it is shown, else of the outer host).
    void setRoot(View root);
    const View& root() const { return root_; }
    std::uint64_t version() const { return version_; }

    // The layer that holds the hosted tree; none until the page is first shown.
    const LayerRef& layer() const { return layer_; }
    // The window the outer host is in; none off screen.
    Window* window() const { return window_; }
    Size size() const { return size_; }

    // The page came into a window or left it (none); also none when the page goes.
    std::function<void(Window* window)> windowChanged;
    // Whether the page takes the pointer at a point (its own points); none: everywhere.
    std::function<bool(Point)> takesPointer;
    // The page's size changed while it is shown.
    std::function<void(Size)> resized;

private:
    friend struct PageSurfaceAccess;
    View root_;
    std::uint64_t version_ = 0;
    LayerRef layer_;
    ViewHost* host_ = nullptr; // the hosted tree, while shown
    Window* window_ = nullptr;
    Size size_;
};

View HostedPage(std::shared_ptr<PageSurface> surface);

} // namespace ovra
