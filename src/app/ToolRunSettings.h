#pragma once

#include <optional>
#include <string>

namespace ovra {

// Gives a tool run a private copy of the user's settings in one of 8 slots, each held by an exclusive
// lock on "ovra-toolrun-<n>.lock" in the private temporary folder, and makes it the standard domain
// for the rest of the process. The copy is deleted at a normal exit.
namespace ToolRunSettings {

inline constexpr int slotCount = 8;

// "com.quillmore.ovra.toolrun."
const std::string& prefix();
// The claimed slot's domain, once isolated.
std::optional<std::string> domain();

enum class Outcome { NotNeeded, Isolated, NoFreeSlot, CouldNotRedirect };

// Isolates when toolRun is set and not yet isolated. Doesn't end the process; see isolateIfNeeded.
Outcome isolate(bool toolRun);

// As isolate, but a failure writes its sentence to standard error and exits with status 1.
void isolateIfNeeded(bool toolRun);

} // namespace ToolRunSettings

} // namespace ovra
