#pragma once

#include "platform/Geometry.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <memory>
#include <string>

namespace ovra {

class Layer;
class Window;
using LayerRef = std::shared_ptr<Layer>;

// What a hosted layer's update sees.
struct LayerViewContext {
    Size size; // the view's size in points
    bool animated = false; // inside an animated change: layer changes animate with it
    Window* window = nullptr; // the window the view is shown in (through enclosing hosts); none off screen
    Rect desktopRect; // the view's frame in desktop points, as laid out (without running animations); in a window only
    double scale = 1; // the window's pixels per point (1 off screen)
};

// What else a hosted layer hears of over its life.
struct LayerViewHooks {
    // The view went: stop what the layer runs (a render thread, a feed). The layer is then dropped.
    std::function<void(Layer& layer)> dismantle;
    // The view came into a window or left it (`context.window` is none then); runs before the
    // update that sees the new window.
    std::function<void(Layer& layer, const LayerViewContext& context)> windowChanged;
};

// A view that hosts a layer subtree of its own: `make` builds it once per node (it becomes a
// sublayer of the view's layer), `update` brings it up to date whenever the view is rebuilt or
// resized, moved on the desktop, or shown in another window or at another scale. Changes in `update` happen inside the view's transaction, so they animate in an
// animated change; animations the layers run themselves go on with no rebuild of the view.
// `type` names the kind: a different type at the same place makes a new layer. Takes all the
// space offered.
View LayerView(std::string type, std::function<LayerRef()> make,
               std::function<void(Layer& layer, const LayerViewContext& context)> update, LayerViewHooks hooks = {});

} // namespace ovra
