#pragma once

#include <string>

namespace ovra {

// A key handed to views.
struct KeyPress {
    int key = 0; // Qt key code
    std::string text;
    unsigned modifiers = 0; // Qt modifier bits
};

// Named keys and modifier bits (Qt's values), for code that reads keys without including Qt.
namespace keys {
constexpr int Escape = 0x01000000, Tab = 0x01000001, Backtab = 0x01000002, Backspace = 0x01000003, Return = 0x01000004,
              Enter = 0x01000005, Left = 0x01000012, Up = 0x01000013, Right = 0x01000014, Down = 0x01000015,
              Space = 0x20;
constexpr unsigned Shift = 0x02000000, Control = 0x04000000, Alt = 0x08000000, Super = 0x10000000;
// "Command or Control" of shortcuts: Ctrl or Super.
constexpr unsigned CommandOrControl = Control | Super;
} // namespace keys

} // namespace ovra
