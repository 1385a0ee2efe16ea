#pragma once

namespace ovra {

// Hands memory the process has freed but its allocators still hold back to the system: mimalloc's
// pages waiting for a later allocation to purge them (a thread that goes quiet never makes one) and
// the C library's free heap. For a moment after a large burst of drawing ends, as an overlay closing.
void returnFreedMemory();

} // namespace ovra
