/*
 * Keeps one optional point for the whole process behind a mutex, so threads can read and replace
 * it whole.
 */
#include "backgrounds/CursorOverride.h"

namespace ovra {

CursorOverride& CursorOverride::shared()
{
    static CursorOverride instance;
    return instance;
}

std::optional<Point> CursorOverride::value() const
{
    std::lock_guard guard(lock_);
    return value_;
}

void CursorOverride::set(std::optional<Point> point)
{
    std::lock_guard guard(lock_);
    value_ = point;
}

} // namespace ovra
