#pragma once

#include "platform/Signal.h"

#include <functional>

namespace ovra {

// The open note sheet's close action, which Escape runs before anything else while it is set.
namespace BoardEscape {

const std::function<void()>& close();
void set(std::function<void()> close);
void clear();
// Tells the slot of every change of the close action (the application hands it on to the
// overlay's hooks) for as long as the subscription is kept.
Subscription observe(std::function<void(const std::function<void()>& close)> slot);

} // namespace BoardEscape
} // namespace ovra
