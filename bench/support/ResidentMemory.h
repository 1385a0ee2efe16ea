#pragma once

namespace ovra::bench {

// The process's resident memory (VmRSS) in kB; 0 when it can't be read.
long residentKilobytes();
// Heap bytes in use, in kB: freed memory that earlier runs left to the allocator hides growth in the
// resident figure. Under mimalloc it counts the calling thread's heap.
double heapKilobytes();

} // namespace ovra::bench
