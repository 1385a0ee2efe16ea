#pragma once

// Where a layer's coordinates land: in its superlayer's, and in the pixels the compositor draws
// (internal to the toolkit).

#include "ui/Transform3D.h"

class QTransform;

namespace ovra {

struct LayerState;

// The layer's coordinates in its superlayer's: its transform about the anchor point, which lands
// on the position.
Transform3D localToParent(const LayerState& s);
// The same in the frame its superlayer gives its sublayers (most often none).
Transform3D toParentFrame(const LayerState& s, const Transform3D& parentFrame);
// The superlayer's sublayerTransform, applied about its anchor point.
Transform3D sublayerFrame(const LayerState& parent);

// Whether the transform holds the very bytes of the identity: a quick test, false for an identity
// written with a −0 (isIdentity holds for it too).
bool isIdentityAsMade(const Transform3D& t);
// Whether the layer's effectiveTransform is the identity for want of any transform: every
// "transform.*" component neutral and the transform the identity as made.
bool isUntransformed(const LayerState& s);

// toQTransform(toParentFrame(s, parentFrame)) * toDevice, the very same transform, without the
// 4 × 4 products for a layer only moved (no transform, in a frame of none), as most are.
QTransform layerToDevice(const LayerState& s, const Transform3D& parentFrame, const QTransform& toDevice);

} // namespace ovra
