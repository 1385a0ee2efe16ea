#pragma once

#include <stdexcept>

namespace ovra {

// Why a GPU program didn't build: "no GPU", or the compiler's or linker's log
// ("fragment: 0:3(1): …").
class GpuError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace ovra
