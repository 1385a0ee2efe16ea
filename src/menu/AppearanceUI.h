#pragma once

#include "ui/views/State.h"

#include <functional>

namespace ovra {

// The appearance page's observable state: whether its customize panel is open.
class AppearanceUI : public Observable {
public:
    bool customizing() const { return customizing_; }
    // Calls `onChange` with the new value only when it changed.
    void setCustomizing(bool on);
    std::function<void(bool)> onChange;

private:
    bool customizing_ = false;
};

} // namespace ovra
