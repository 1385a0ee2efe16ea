#pragma once

namespace ovra {

// What the theme inspector measures of backgrounds: which animated backgrounds are shaders, the
// canvas layer of the others, whether a custom effect is ready, and the GPU time of a frame.
void installInspectorMeasurements();

} // namespace ovra
