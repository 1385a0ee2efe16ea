#pragma once

#include <functional>

namespace ovra {

// Runs `body` in a GUI application on the offscreen platform, with the fonts the themes name and a main
// loop for the views; returns what `body` returns. For the modes that draw or serve without a window.
int withOffscreenViews(int argc, char** argv, const std::function<int()>& body);

} // namespace ovra
