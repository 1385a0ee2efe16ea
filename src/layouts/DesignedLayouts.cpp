#include "layouts/DesignedLayouts.h"

#include "layouts/EditorialLayout.h"
#include "layouts/HorizonLayout.h"
#include "layouts/ShellLayout.h"
#include "overlay/CardLayouts.h"

namespace ovra {

namespace {
template <class Layout>
CardLayouts::Make make()
{
    return [](const CardContext& ctx) { return Layout{ctx}.body(); };
}
} // namespace

void DesignedLayouts::install()
{
    CardLayouts::install(ThemeLayout::Shell, make<ShellLayout>());
    CardLayouts::install(ThemeLayout::Editorial, make<EditorialLayout>());
    CardLayouts::install(ThemeLayout::Horizon, make<HorizonLayout>());
}

} // namespace ovra
