#pragma once

#include <optional>

namespace ovra {

// The power profile the desktop chose, read from power-profiles-daemon on the system bus.
namespace PowerProfile {

// Whether the active profile is "power-saver"; nothing when there is no system bus or no daemon
// on it. A blocking call of at most a second on a connection of its own; any thread.
std::optional<bool> powerSaver();

} // namespace PowerProfile

} // namespace ovra
