#pragma once

namespace ovra {

class SelfTestReport;

// The scene model, the scene simulation and the scene script host, checked in process; the script
// checks start real script host children.
namespace SceneSelfTest {

void run(SelfTestReport& report);

} // namespace SceneSelfTest

} // namespace ovra
