#pragma once

#include "overlay/SwipeState.h"
#include "ui/Forward.h"

#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class Layer;
using LayerRef = std::shared_ptr<Layer>;

// The reveal's mask layer and still frames of a swipe-in style, as the reveal driver draws them.
namespace SwipeFrames {

// The mask layer of a style's mask: a radial gradient for an iris, an axial one for a wipe or a
// diagonal (visible colour first, then clear), a shape for blinds; none without a mask.
LayerRef makeMask(const SwipeMask& mask);
// Sets a mask layer made above from a state in the toolkit's form (unit points from the top-left).
void setMask(Layer& maskLayer, const SwipeState::Mask& mask);

// Stills of the motion at each progress in `moments`, over the two pictures: the content over the
// backdrop (whose pixel size the stills take), through the mask, over black. The motion is laid
// out on a 1440-point-wide area whatever the pictures' resolution; tilts are flattened. `origin`
// is where an iris opens, in unit points from the top-left.
std::vector<Image> frames(const SwipeIn& style, const Image& backdrop, const Image& content,
                          const std::vector<double>& moments, std::optional<UnitPoint> origin);

} // namespace SwipeFrames

} // namespace ovra
