#pragma once

#include "platform/Task.h"

#include <chrono>
#include <functional>

namespace ovra {

// Runs what the user must answer above the overlay's windows and popups, which live far above
// ordinary windows: the visible overlay windows and popup shells go down to the normal level and
// ignore input meanwhile, and get their levels back afterwards. A level change never remaps a
// window. Main thread.
namespace OverlayPanels {

// The longest a prompt keeps the windows lowered.
constexpr std::chrono::seconds askingLimit{60};

// Starts a prompt that answers later: `ask` runs at once and calls `done` when it is answered. The
// first of `done` and the time-out gives the windows that are still visible their levels back; the
// other then does nothing.
void whileAsking(std::function<void(std::function<void()> done)> ask);

// Runs an open or save panel (a task that ends when the panel is answered) with the windows lowered,
// and gives every lowered window its level back on every way out: the panel's end, its error
// (rethrown), or the task being destroyed. While one runs, another call returns without its panel.
Task<void> runAboveMenu(std::function<Task<void>()> panel);

// Whether a panel runs above the menu now.
bool isRunningPanel();

} // namespace OverlayPanels

} // namespace ovra
