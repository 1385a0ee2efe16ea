#pragma once

#include "perf/PerfScene.h"

#include <memory>
#include <vector>

namespace ovra {

class Scheduler;
struct ThemeStyle;

namespace PerfSuite {

// The themes the quick mode keeps.
const std::vector<std::string>& quickThemes();
// The swipe-in presets the quick mode keeps over aurora.
const std::vector<std::string>& quickSwipes();
// The themes that get the menu scenes, in play order.
const std::vector<std::string>& menuThemes();
// A never-started scheduler in sample mode: the three sample calendars and the stress meetings.
std::shared_ptr<Scheduler> sampleScheduler();
// The dashboard preset with the ten all-widgets spots (two rows of five), its widgets on glass.
ThemeStyle allWidgetsStyle();

// The scenes of a run, in play order: every theme's overlay (in quick mode only the quick themes'),
// every reactive one's last seconds, the all-widgets overlay, the menu scenes of the menu themes, the
// widget-editing and board scenes, aurora's onboarding and swipe-ins (in quick mode only the quick
// swipe-ins), then the two extra pairs. Built fresh for every run, all on one sample scheduler; a
// theme or preset that doesn't exist adds nothing.
std::vector<PerfScene> allScenes(bool quick);

} // namespace PerfSuite

} // namespace ovra
