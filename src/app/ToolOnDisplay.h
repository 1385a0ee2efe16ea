#pragma once

#include <functional>

namespace ovra {

class WindowBackend;

// Runs a tool mode that opens windows. Without a display it prints one sentence saying there is
// none to `purpose` on ("probe", "measure") and returns 1. Otherwise it makes the widget
// application, the bundled fonts, the Qt main loop and an X11 window backend with the theme
// background and the live input readings, and returns what `run` returns; the popups left open
// and the theme background go before the backend does.
int runOnDisplay(int argc, char** argv, const char* purpose, const std::function<int(WindowBackend&)>& run);

} // namespace ovra
