#pragma once

// Tests that need real screens side by side (Xvfb cannot place them) run again in a child on a
// private Xorg with the dummy video driver, whose outputs are set with xrandr.

#include <string>
#include <vector>

namespace ovra::testing {

// One output of the dummy driver and the mode it shows, placed on the desktop.
struct XorgOutput {
    std::string name; // DUMMY0, DUMMY1, …
    int width = 0;
    int height = 0;
    int x = 0;
};

// On the xcb platform: false (run the test here). Otherwise starts Xorg with the outputs, runs
// the current test in a child on it (with `environment` added), checks that it passed, and
// returns true. DUMMY0 is the primary output.
bool rerunOnXorgDummy(const std::vector<XorgOutput>& outputs,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});

// Runs xrandr on this process's display; true when it succeeded.
bool xrandr(const std::vector<std::string>& arguments);

// Gives the output a mode of that size (made when the server lacks it).
bool addMode(const std::string& output, int width, int height);

// The mode name addMode gives a size.
std::string modeName(int width, int height);

} // namespace ovra::testing
