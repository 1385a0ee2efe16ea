#pragma once

#include <cstddef>

namespace ovra {

// Confines a helper child that runs code from outside (a scene's script) before that code runs:
// no environment but TZ, standard error to the null device, no descriptors above 2, an address-space
// limit of what is in use plus a margin, no core files, no new privileges, an empty Landlock ruleset
// where the kernel has Landlock, and a system-call filter (on every thread) that allows only the
// calls a warm script engine makes: opening, making or removing paths, sockets, executing and
// forking fail with EPERM, and any other call kills the process.
namespace ScriptSandbox {

constexpr std::size_t memoryMargin = std::size_t(512) << 20;

// Throws std::system_error when a step fails; the caller must then not run the code.
void enter(std::size_t margin = memoryMargin);

} // namespace ScriptSandbox

} // namespace ovra
