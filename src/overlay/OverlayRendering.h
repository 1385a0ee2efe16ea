#pragma once

namespace ovra {

// Lets the themes draw stills of the overlay (previews, thumbnails, inspections) with the overlay's
// root view. The entry point and the test mains call it.
void installOverlayRendering();

} // namespace ovra
