#pragma once

#include "ui/views/ViewAnimation.h"

namespace ovra {

// The board's animations.
namespace BoardMotion {

const ViewAnimation& hover();  // a card's hover change
const ViewAnimation& press();  // a pressed card, a check box flipping
const ViewAnimation& reflow(); // cards moving as the grid re-flows
const ViewAnimation& open();   // the note sheet opening and closing
const ViewAnimation& tick();   // a check mark appearing or going

} // namespace BoardMotion
} // namespace ovra
