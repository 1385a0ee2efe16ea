/*
 * Keeps two signals and two optional strings as function-local statics, handed out by mutable
 * reference so that all callers share the same four objects.
 */
#include "board-views/BoardSnapshotHook.h"

namespace ovra::BoardSnapshotHook {

Signal<std::optional<std::string>>& requests()
{
    static Signal<std::optional<std::string>> s;
    return s;
}

Signal<std::string>& typing()
{
    static Signal<std::string> s;
    return s;
}

std::optional<std::string>& open()
{
    static std::optional<std::string> v;
    return v;
}

std::optional<std::string>& typed()
{
    static std::optional<std::string> v;
    return v;
}

} // namespace ovra::BoardSnapshotHook
