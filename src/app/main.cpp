#include "app/EntryPoint.h"
#include "gpu/GpuContext.h"

int main(int argc, char** argv)
{
    int status = ovra::runEntryPoint(argc, argv);
    ovra::GpuContext::endWork();
    return status;
}
