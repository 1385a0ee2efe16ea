#pragma once

#include <string>
#include <vector>

namespace ovra {

// The executable's entry: isolates tool runs' settings, then runs the mode the command line selects.
// Tool modes end the process themselves; returns the exit status otherwise.
int runEntryPoint(int argc, char** argv);

// The self-test's re-run: starts this executable again with the same arguments in a fresh temporary
// home folder (CFFIXED_USER_HOME), waits, removes the folder and returns the child's status (1 when the
// child can't be started).
int rerunInFreshHome(const std::vector<std::string>& arguments);

// The self-test child's run in its fresh home: every check on the offscreen platform; 0 when all
// passed, else 1.
int runSelfTest(int argc, char** argv);

} // namespace ovra
