#pragma once

#include <cstdint>

namespace ovra {

// Named performance intervals. They cost one check unless tracing is on (OVRA_TRACE=<file>), in which
// case each begin and end is written to the file as a trace event (viewable in a trace viewer).
namespace Signpost {

struct State {
    uint64_t id = 0;
};

// Names are compile-time constant strings ("overlay.show", "menu.prepare", "popup.present", ...).
State begin(const char* name);
void end(const char* name, State state);

bool tracing();
// Starts writing trace events to the file (what OVRA_TRACE does at start-up); an empty path stops.
void traceTo(const char* path);

} // namespace Signpost

} // namespace ovra
