#pragma once

#include "perf/PerfScene.h"

#include <vector>

namespace ovra {

struct ThemeStyle;

namespace PerfSuite {

// The themes the quick mode keeps.
const std::vector<std::string>& quickThemes();
// The dashboard preset with the ten all-widgets spots (two rows of five), its widgets on glass.
ThemeStyle allWidgetsStyle();

// The scenes of a run, in play order: every theme's overlay (in quick mode only the quick themes'),
// every reactive one's last seconds, then the all-widgets overlay. Built fresh for every run.
std::vector<PerfScene> allScenes(bool quick);

} // namespace PerfSuite

} // namespace ovra
