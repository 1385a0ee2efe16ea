#include "ResidentMemory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace ovra::bench {

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

double heapKilobytes() { return double(mallinfo2().uordblks) / 1024; }

} // namespace ovra::bench
