#pragma once

#include <functional>
#include <string>

namespace ovra {

// One entry of a context menu.
struct MenuItem {
    std::string title;
    std::function<void()> action;
    bool destructive = false;
};

} // namespace ovra
