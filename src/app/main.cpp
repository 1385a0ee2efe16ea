#include "app/EntryPoint.h"
#include "gpu/GpuContext.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    int status = ovra::runEntryPoint(argc, argv);
    if (!ovra::GpuContext::endWork()) {
        // A shader compile outlived the wait (a very busy machine): everything of ours is saved,
        // so end without the static destructors the compiler still uses.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
