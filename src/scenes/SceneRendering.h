#pragma once

namespace ovra {

// Lets the themes draw and inspect scenes: the overlay's props by a fresh simulation, where a prop
// stands at a moment, and the times of a script's ticks in a helper child.
void installSceneRendering();

} // namespace ovra
