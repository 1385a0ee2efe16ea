#pragma once

#include "ui/views/Button.h"

#include <functional>
#include <string>
#include <vector>

namespace ovra {

// A modal question shown above everything in a host (its tree, menus and tips): a title, a message
// and buttons, each closing the alert before its action runs. The first button sits at the trailing
// end; without buttons the alert has one default "OK". Return presses the `Default` button, Escape
// the `Cancel` one; nothing else in the host takes the pointer or keys meanwhile.
struct AlertButton {
    std::string title;
    ButtonRole role = ButtonRole::Normal;
    std::function<void()> action;
};

struct Alert {
    std::string title;
    std::string message;
    std::vector<AlertButton> buttons;
};

} // namespace ovra
