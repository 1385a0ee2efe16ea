#pragma once

#include <functional>

namespace ovra {

// The open note sheet's close action, which Escape runs before anything else while it is set.
namespace BoardEscape {

const std::function<void()>& close();
void set(std::function<void()> close);
void clear();
// Told of every change of the slot (the application hands it on to the overlay's key handling).
inline std::function<void(const std::function<void()>&)> mirror;

} // namespace BoardEscape
} // namespace ovra
