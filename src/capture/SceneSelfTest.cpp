/*
 * Runs the model rows, then the script rows, then the shape rows, into one report.
 */
#include "capture/SceneSelfTest.h"

#include "capture/SelfTestReport.h"
#include "capture/checks/SceneChecks.h"

namespace ovra::SceneSelfTest {

void run(SelfTestReport& report)
{
    report.run(SceneChecks::model());
    report.run(SceneChecks::scripts());
    report.run(SceneChecks::shapes());
}

} // namespace ovra::SceneSelfTest
