/*
 * Keeps a single close action for the process and sends it to observers on each change. Setting
 * replaces the earlier action without stacking, and clearing sends an empty function, so observers
 * must test before calling.
 */
#include "board-views/BoardEscape.h"

namespace ovra::BoardEscape {

namespace {

std::function<void()>& slot()
{
    static std::function<void()> s;
    return s;
}

Signal<const std::function<void()>&>& changed()
{
    static Signal<const std::function<void()>&> signal;
    return signal;
}

} // namespace

const std::function<void()>& close() { return slot(); }

void set(std::function<void()> close)
{
    slot() = std::move(close);
    changed().send(slot());
}

void clear()
{
    slot() = {};
    changed().send(slot());
}

Subscription observe(std::function<void(const std::function<void()>& close)> slot)
{
    return changed().connect(std::move(slot));
}

} // namespace ovra::BoardEscape
