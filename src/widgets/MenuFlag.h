#pragma once

#include "ui/views/State.h"

namespace ovra {

// One observable Bool (the home backdrop reads whether the home page shows).
class MenuFlag : public Observable {
public:
    explicit MenuFlag(bool on = false) : on(this, on) {}
    Published<bool> on;
};

} // namespace ovra
