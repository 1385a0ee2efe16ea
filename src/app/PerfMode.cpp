#include "app/PerfMode.h"

#include "app/ToolOnDisplay.h"
#include "backgrounds/ShaderPipelines.h"
#include "perf/PerfSuite.h"
#include "platform/PowerProfile.h"
#include "platform/SystemCounters.h"

namespace ovra {

int runPerfMode(int argc, char** argv, const std::vector<std::string>& options)
{
    return runOnDisplay(argc, argv, "measure", [&](WindowBackend& backend) {
        // The programs compile on their own threads while the first scenes are set up.
        ShaderPipelines::warmUp();
        SystemCounters counters;
        PerfSuite::Services services;
        services.backend = &backend;
        services.counters = &counters;
        services.powerSaver = PowerProfile::powerSaver();
        return PerfSuite::run(options, services);
    });
}

} // namespace ovra
