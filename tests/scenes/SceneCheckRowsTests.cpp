// The self-test's scene rows that need no script host, run as this suite's cases.
#include "capture/checks/SceneChecks.h"

#include "support/CheckRowTesting.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

TEST(SceneCheckRows, ReadingLimitsAndTheSimulation) { testing::expectRowsPass(SceneChecks::model()); }

TEST(SceneCheckRows, WhereOutlinesPathsOrbitsAndEffects) { testing::expectRowsPass(SceneChecks::shapes()); }

} // namespace
} // namespace ovra
