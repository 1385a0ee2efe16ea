#include "layouts/DesignedLayouts.h"

#include "layouts/BreathLayout.h"
#include "layouts/EditorialLayout.h"
#include "layouts/HorizonLayout.h"
#include "layouts/InvitationLayout.h"
#include "layouts/ObservatoryLayout.h"
#include "layouts/PosterLayout.h"
#include "layouts/ShellLayout.h"
#include "layouts/SkyLayout.h"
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
    CardLayouts::install(ThemeLayout::Sky, make<SkyLayout>());
    CardLayouts::install(ThemeLayout::Breath, make<BreathLayout>());
    CardLayouts::install(ThemeLayout::Poster, make<PosterLayout>());
    CardLayouts::install(ThemeLayout::Invitation, make<InvitationLayout>());
    CardLayouts::install(ThemeLayout::Observatory, make<ObservatoryLayout>());
}

} // namespace ovra
