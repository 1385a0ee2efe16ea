#pragma once

namespace ovra {

// Points the scene scripts' and effects' live inputs at the shared widget data.
void installLiveInputReadings();

} // namespace ovra
