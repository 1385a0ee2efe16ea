#pragma once

namespace ovra::bench {

// The process's resident memory (VmRSS) in kB; 0 when it can't be read.
long residentKilobytes();

} // namespace ovra::bench
