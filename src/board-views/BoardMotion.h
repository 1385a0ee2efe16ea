#pragma once

#include "ui/views/State.h"
#include "ui/views/ViewAnimation.h"

#include <optional>

namespace ovra {

// The board's animations.
namespace BoardMotion {

const ViewAnimation& hover();  // a card's hover change
const ViewAnimation& press();  // a pressed card, a check box flipping
const ViewAnimation& reflow(); // cards moving as the grid re-flows
const ViewAnimation& open();   // the note sheet opening and closing
const ViewAnimation& tick();   // a check mark appearing or going

// The system's reduce-motion setting, unless the environment pins it (previews, tests).
extern const EnvironmentKey<std::optional<bool>> reduceMotionKey;
bool reduceMotion(const Scope& scope);

} // namespace BoardMotion
} // namespace ovra
