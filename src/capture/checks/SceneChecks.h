#pragma once

#include "capture/checks/CheckRow.h"

namespace ovra {

// The scene subsystem: lenient and strict reading, the sanitiser's limits, the simulation's
// placing, motion, clicks and countdown, the script host's verdicts, outline and path props, the
// orbit path on several screens, and three theme and effect rules.
namespace SceneChecks {

// Reading, limits and the simulation (before the scripts).
CheckRows model();
// The script host judging good, looping, throwing and stuck scripts, and a script changing a prop.
// Each starts a script host child.
CheckRows scripts();
// Where props show, outline and path props, the orbit path, and the theme and effect rules.
CheckRows shapes();

} // namespace SceneChecks

} // namespace ovra
