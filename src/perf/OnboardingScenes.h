#pragma once

#include "perf/PerfScene.h"

#include <memory>
#include <vector>

namespace ovra {

class Scheduler;

namespace PerfSuite {

// "onboarding steps · <id>" (5.2 s, a step every 0.6 s) and "onboarding themes · <id>" (4.2 s, the
// theme step with a theme picked every 0.8 s from 0.6 s), on one flow; each puts "onboardingStep"
// and "theme" back as it found them.
std::vector<PerfScene> onboardingScenes(const OverlayTheme& theme, std::shared_ptr<Scheduler> scheduler);

} // namespace PerfSuite

} // namespace ovra
