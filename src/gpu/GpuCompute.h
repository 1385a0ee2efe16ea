#pragma once

#include "gpu/GpuError.h"

#include <memory>
#include <string>

namespace ovra {

// A compute program over one buffer of floats (ES 3.1), for load generation. Calling thread's
// context.
class GpuCompute {
public:
    // Throws a GpuError when compute is not there ("no GPU") or the source doesn't build.
    static std::unique_ptr<GpuCompute> build(const std::string& source);
    ~GpuCompute();
    // A buffer of `count` floats at binding 0, replacing the previous one; false when it can't be
    // had (the previous one is kept).
    bool allocate(long count);
    long count() const { return count_; }
    // Dispatches one invocation per element and waits; the seconds it took, 0 when nothing ran.
    double run();

private:
    GpuCompute() = default;
    unsigned program_ = 0;
    unsigned buffer_ = 0;
    long count_ = 0;
    int groupSize_ = 64;
};

} // namespace ovra
