#pragma once

namespace ovra {

// The designed card layouts. The app's entry point and the test mains install them into the meeting
// card's registry (`CardLayouts`), so the overlay never links them.
namespace DesignedLayouts {
void install();
} // namespace DesignedLayouts

} // namespace ovra
