#pragma once

#include <string>

namespace ovra::testing {

// "editor": adds OVRA_BOARD_COUNT tasks named OVRA_BOARD_PREFIX + number to the board file
// OVRA_BOARD_FILE, letting each change save, then flushes. Returns the exit status.
int runChildRole(const std::string& role);

// The same edits in this process.
void editBoard(const std::string& path, const std::string& prefix, int count);

} // namespace ovra::testing
