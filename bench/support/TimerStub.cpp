// Preloaded by bench/instructions and linked into nothing. libhwy (reached through libjxl and
// libavcodec) calibrates its timer while it loads, with RDTSCP; valgrind 3.19 stops the process
// with SIGILL on a processor that hides that instruction. The calibration calls this function
// through the PLT, so defining it here skips the instruction.

#include <cstdint>

namespace hwy::platform {

// The timer's resolution in ticks: the smallest difference two readings show.
__attribute__((visibility("default"))) std::uint64_t TimerResolution()
{
    return 1;
}

} // namespace hwy::platform
