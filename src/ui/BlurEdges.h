#pragma once

namespace ovra {

// What a blur sees past the image's edges: transparency (the edge fades out) or the edge pixels
// repeated (an opaque picture stays opaque to its edges).
enum class BlurEdges { Transparent, Extend };

} // namespace ovra
