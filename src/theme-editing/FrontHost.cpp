/*
 * Keeps a copy of the view and returns it whenever the isolated host asks.
 */
#include "theme-editing/FrontHost.h"

#include "ui/views/Liveness.h"
#include "ui/views/ViewValue.h"

namespace ovra {

View FrontHost(std::string id, View content)
{
    return IsolatedHost(std::move(id), [content] { return content; });
}

} // namespace ovra
