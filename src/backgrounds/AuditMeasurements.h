#pragma once

namespace ovra {

// What the theme audit measures of backgrounds: which animated backgrounds are shaders, the
// canvas layer of the others, whether a custom effect is ready, and the GPU time of a frame.
void installAuditMeasurements();

} // namespace ovra
