/*
 * Fills two callbacks of ThemeRendering with functions that draw through the overlay's own code:
 * one builds an OverlayView from the request and returns its body, the other hands swipe frames to
 * SwipeFrames.
 */
#include "overlay/OverlayRendering.h"

#include "overlay/OverlayView.h"
#include "overlay/SwipeFrames.h"
#include "themes/ThemeRendering.h"
#include "ui/Image.h"
#include "ui/views/Liveness.h"

namespace ovra {

void installOverlayRendering()
{
    ThemeRendering::overlay = [](const ThemeRendering::Request& r) -> View {
        OverlayView view;
        view.content = OverlayContent::meeting(r.meeting, r.previous);
        view.theme = r.theme;
        view.options = r.options;
        // body() then wraps the card in EntranceEffect instead of EntranceHost and adds no
        // onAppear, so no show time is recorded.
        view.live = false;
        view.animate = r.animate;
        view.liveness = OverlayLiveness::always();
        view.drawsBackground = r.drawsBackground;
        view.showsWidgets = r.showsWidgets;
        return view.body();
    };
    ThemeRendering::swipeFrames = [](const SwipeIn& style, const Image& backdrop, const Image& content,
                                     const std::vector<double>& moments, Point origin) {
        return SwipeFrames::frames(style, backdrop, content, moments, UnitPoint{origin.x, origin.y});
    };
}

} // namespace ovra
