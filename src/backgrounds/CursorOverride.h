#pragma once

#include "platform/Geometry.h"

#include <mutex>
#include <optional>

namespace ovra {

// A scripted pointer position (desktop points) that stands for the real pointer wherever
// backgrounds read it, set by the performance suite. Any thread.
class CursorOverride {
public:
    static CursorOverride& shared();
    std::optional<Point> value() const;
    void set(std::optional<Point> point);

private:
    mutable std::mutex lock_;
    std::optional<Point> value_;
};

} // namespace ovra
