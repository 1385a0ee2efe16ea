#include "board-views/BoardEscape.h"

namespace ovra::BoardEscape {

namespace {
std::function<void()>& slot()
{
    static std::function<void()> s;
    return s;
}
} // namespace

const std::function<void()>& close() { return slot(); }

void set(std::function<void()> close)
{
    slot() = std::move(close);
    if (mirror)
        mirror(slot());
}

void clear()
{
    slot() = {};
    if (mirror)
        mirror(slot());
}

} // namespace ovra::BoardEscape
