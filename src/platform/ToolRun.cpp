/*
 * Holds one process-wide atomic flag, false until marked.
 */
#include "platform/ToolRun.h"

#include <atomic>

namespace ovra {

namespace {
std::atomic<bool> toolRun{false};
}

bool isToolRun() { return toolRun; }
void markToolRun() { toolRun = true; }

} // namespace ovra
