#pragma once

#include "platform/Geometry.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <memory>
#include <string>

namespace ovra {

class Layer;
using LayerRef = std::shared_ptr<Layer>;

// What a hosted layer's update sees.
struct LayerViewContext {
    Size size; // the view's size in points
    bool animated = false; // inside an animated change: layer changes animate with it
};

// A view that hosts a layer subtree of its own: `make` builds it once per node (it becomes a
// sublayer of the view's layer), `update` brings it up to date whenever the view is rebuilt or
// resized. Changes in `update` happen inside the view's transaction, so they animate in an
// animated change; animations the layers run themselves go on with no rebuild of the view.
// `type` names the kind: a different type at the same place makes a new layer. Takes all the
// space offered.
View LayerView(std::string type, std::function<LayerRef()> make,
               std::function<void(Layer& layer, const LayerViewContext& context)> update);

} // namespace ovra
