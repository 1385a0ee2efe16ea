#pragma once

namespace ovra {

// Whether this process is a tool run (a measurement, capture or test run with private settings).
// Decided once, by the entry point, from the run mode it selected.
bool isToolRun();
void markToolRun();

} // namespace ovra
