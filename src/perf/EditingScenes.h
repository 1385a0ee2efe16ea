#pragma once

#include "perf/PerfScene.h"
#include "themes/ThemeStyle.h"

#include <memory>

namespace ovra {

class Scheduler;

namespace PerfSuite {

// The aurora preset's style (the dashboard's without it) with no widgets and glass widget cards:
// the ground of both editing scenes.
ThemeStyle editingStyle();

// "menu edit widgets", 4.8 s: the widget editor opened on home, a widget added, moved and removed,
// the widgets page shown and a widget added there, each step on a spring.
PerfScene editWidgetsScene(std::shared_ptr<Scheduler> scheduler);
// "menu board", 6.6 s: a board of 200 tasks and 120 notes added to, ticked, re-sorted, archived,
// undone, converted, ticked in a checklist and typed into.
PerfScene boardScene(std::shared_ptr<Scheduler> scheduler);

} // namespace PerfSuite

} // namespace ovra
