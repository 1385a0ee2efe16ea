/*
 * Fills the CardLayouts registry with one builder per designed layout. install() only registers
 * functions; a layout object is made when its builder is called with a card's context, and it
 * lasts just for that call to body(). A theme layout must be registered here under its ThemeLayout
 * value for the registry to get its builder.
 */
#include "layouts/DesignedLayouts.h"

#include "layouts/BreathLayout.h"
#include "layouts/EditorialLayout.h"
#include "layouts/GridLayout.h"
#include "layouts/HorizonLayout.h"
#include "layouts/InvitationLayout.h"
#include "layouts/MissionLayout.h"
#include "layouts/NowPlayingLayout.h"
#include "layouts/ObservatoryLayout.h"
#include "layouts/PosterLayout.h"
#include "layouts/ScrollLayout.h"
#include "layouts/ShellLayout.h"
#include "layouts/SkyLayout.h"
#include "overlay/CardLayouts.h"
#include "ui/views/ViewValue.h"

namespace ovra {

namespace {
// Fits a layout that can be initialised from a CardContext alone and has a body().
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
    CardLayouts::install(ThemeLayout::Mission, make<MissionLayout>());
    CardLayouts::install(ThemeLayout::Scroll, make<ScrollLayout>());
    CardLayouts::install(ThemeLayout::NowPlaying, make<NowPlayingLayout>());
    // The grid layout also needs its blocks, so it has its own builder: the theme's grid if it has
    // one, else the starter grid.
    CardLayouts::install(ThemeLayout::Grid, [](const CardContext& ctx) {
        return GridLayout{ctx, ctx.theme.grid ? *ctx.theme.grid : CardGrid::starter()}.body();
    });
}

} // namespace ovra
