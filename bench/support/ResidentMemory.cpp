/*
 * Two memory readings for the benchmarks, both in units of 1024 bytes: one parsed from the
 * kernel's text about the process, the other taken from the allocator the build selects.
 */
#include "ResidentMemory.h"

#ifdef OVRA_MIMALLOC
#include <mimalloc.h>
#else
#include <malloc.h>
#endif

#include <fstream>
#include <string>

namespace ovra::bench {

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // A line such as "VmRSS:   5120 kB" gives 5120: stol skips the blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

#ifdef OVRA_MIMALLOC
// The blocks in use in this thread's heap, summed area by area.
double heapKilobytes()
{
    double bytes = 0;
    mi_heap_visit_blocks(
        mi_heap_get_default(), false,
        [](const mi_heap_t*, const mi_heap_area_t* area, void*, size_t, void* sum) {
            *static_cast<double*>(sum) += double(area->used) * double(area->block_size);
            // Returning true carries the visit on to the next area; false would end the sum early.
            return true;
        },
        &bytes);
    return bytes / 1024;
}
#else
double heapKilobytes() { return double(mallinfo2().uordblks) / 1024; }
#endif

} // namespace ovra::bench
