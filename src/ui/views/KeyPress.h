#pragma once

#include <string>

namespace ovra {

// A key handed to views.
struct KeyPress {
    int key = 0; // Qt key code
    std::string text;
    unsigned modifiers = 0; // Qt modifier bits
};

} // namespace ovra
