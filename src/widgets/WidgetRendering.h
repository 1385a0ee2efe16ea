#pragma once

namespace ovra {

// Lets the themes draw the overlay's widgets in their stills and inspections, with the shared widget
// data, and switch that data to samples for the length of one still only.
void installWidgetRendering();

} // namespace ovra
