/*
 * Asks mimalloc, when built in, then the C library to release unused memory.
 */
#include "platform/FreedMemory.h"

#include <malloc.h>

#if defined(OVRA_MIMALLOC)
#include <mimalloc.h>
#endif

namespace ovra {

void returnFreedMemory()
{
#if defined(OVRA_MIMALLOC)
    mi_collect(true);
#endif
    ::malloc_trim(0);
}

} // namespace ovra
