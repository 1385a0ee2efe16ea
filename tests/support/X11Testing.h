#pragma once

// What tests on a real X server share: running the Qt loop for a while, reading the screen's
// pixels, the stacking order and the input focus, typing and clicking with tools, and starting a
// compositing manager.

#include "platform/ChildProcess.h"
#include "platform/Color.h"
#include "support/Tools.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

namespace ovra {
class Window;
}

namespace ovra::testing {

_XDisplay* xDisplay();
// The X window of a window on the X11 backend.
unsigned long xWindow(ovra::Window& window);

// Runs the Qt loop for that long.
void pump(double seconds);
// Runs the Qt loop until `done` holds; false when it did not within the time.
bool pumpUntil(const std::function<bool()>& done, double timeout = 5);

// The root's children, bottom first (XQueryTree).
std::vector<unsigned long> stackingOrder();
// Whether the X window is mapped and viewable.
bool isViewable(unsigned long window);
// The window holding the input focus (XGetInputFocus).
unsigned long inputFocus();

// One pixel of what the screen shows (the root with everything on it), straight from the server.
Color rootPixel(int x, int y);
bool near(Color a, Color b, double tolerance = 0.04);
std::string describe(Color c);

// A compositing manager that blends translucent windows: picom on its xrender backend, xcompmgr.
struct CompositingManager {
    std::string name;
    std::vector<std::string> command;
};
const std::vector<CompositingManager>& compositingManagers();
// Started on this process's display (stopped when the result goes).
std::unique_ptr<ChildProcess> startCompositingManager(const CompositingManager& manager);

} // namespace ovra::testing
