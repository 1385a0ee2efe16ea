/*
 * Builds a tile that adds its widget to the page by a click or a drag. The static helpers work out
 * the miniature's scale, card and theme, and body() puts them together with the gestures. A click
 * goes straight to the session; a drag writes the shared ghost on each move, then calls drop and
 * clears the ghost at the end. A full page turns both away.
 */
#include "widget-editor/GalleryTile.h"

#include "kit/ThemeFont.h"
#include "ui/views/View.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetView.h"

#include <algorithm>

namespace ovra {

double GalleryTile::scale(Size natural)
{
    // The smallest of the three limits wins. A 400 × 200 widget gets min(0.55, 0.4, 0.52) = 0.4,
    // while a 100 × 100 one stays at 0.55. A side of zero sets no limit, which also avoids
    // dividing by it.
    double s = 0.55;
    if (natural.width > 0)
        s = std::min(s, 160 / natural.width);
    if (natural.height > 0)
        s = std::min(s, 104 / natural.height);
    return s;
}

WidgetStyle GalleryTile::tileStyle(const WidgetStyle& look)
{
    WidgetStyle style = look;
    // The 0.1 opacity replaces the look's own here; a look with another card keeps its card and
    // opacity.
    if (!look.card || *look.card == WidgetCard::Glass) {
        style.card = WidgetCard::Solid;
        style.opacity = 0.1;
    }
    return style;
}

OverlayTheme GalleryTile::tileTheme(const OverlayTheme& theme, const WidgetStyle& look)
{
    OverlayTheme t = theme;
    if (look.font) {
        // The countdown takes the same font and face as the rest. A font without a named face
        // clears the theme's face, which would otherwise stay beside the new design.
        t.font = t.countdownFont = design(*look.font);
        auto f = face(*look.font);
        t.fontFace = t.countdownFace = f ? std::optional<std::string>(std::string(*f)) : std::nullopt;
    }
    // Both colours are looked up in the theme passed in, not in the copy, so a replaced accent
    // can't affect how the text colour is found.
    if (look.accent)
        t.accent = WidgetView::color(*look.accent, theme);
    if (look.text)
        t.text = WidgetView::color(*look.text, theme);
    return t;
}

std::string GalleryTile::tooltip(WidgetKind kind, bool full)
{
    if (full)
        return "That's the most widgets a page can have";
    return std::string(blurb(kind)) + " Click to add, or drag it where you want it.";
}

View GalleryTile::body() const
{
    GalleryTile self = *this;
    std::string key = self.theme.styleKey.empty() ? self.theme.id : self.theme.styleKey;
    View tile = Component("GalleryTile", [self](Scope& s) {
        auto hover = s.state(false);
        auto pressing = s.state(false);
        bool lit = hover.get() && !self.full;
        WidgetSpot start = TileGrid::starter(self.kind, self.screen);
        // The starter's own size counts only when it has both width and height; otherwise the
        // widget's natural size is used.
        Size natural = start.w && start.h ? Size{*start.w, *start.h} : WidgetView::natural(start);
        View miniature = WidgetView(start, tileTheme(self.theme, self.look), tileStyle(self.look), false)
                             .body()
                             .fixedSize()
                             .scaleEffect(scale(natural))
                             .frame(width, miniatureHeight)
                             .clipped()
                             .background(RoundedRectangle(16, self.theme.text.opacity(lit ? 0.1 : 0.05)))
                             .allowsHitTesting(false);
        View badge = lit ? SymbolView("plus", 10)
                               .font(Font::system(10, FontWeight::Heavy))
                               .foreground(self.theme.accentText)
                               .frame(20, 20)
                               .background(Circle(self.theme.accent))
                               .padding(7)
                               .transition(Transition::opacity().combined(Transition::scale(0.5)))
                         : EmptyView();
        View name = Text(std::string(label(self.kind)))
                        .font(themeSystemFont(self.theme, 12, lit ? FontWeight::Medium : FontWeight::Regular))
                        .foreground(self.theme.text.opacity(hover.get() ? 0.95 : 0.7))
                        .lineLimit(1);
        // Pressing wins over hovering, so a lit tile shrinks to 0.97 when a drag starts.
        double grown = pressing.get() ? 0.97 : lit ? 1.03 : 1;
        auto session = self.session;
        auto kind = self.kind;
        bool full = self.full;
        auto ghost = self.ghost;
        auto drop = self.drop;
        auto toCanvas = self.toCanvas;
        auto canvas = [toCanvas](Point p) { return toCanvas ? toCanvas(p) : p; };
        return VStack(Spacing(8), HAlign::Center, {miniature.overlay(badge, Alignment::topTrailing()), name})
            .frame(width, std::nullopt)
            .contentShape([](Rect r) { return Path::rect(r); })
            .scaleEffect(grown)
            .opacity(self.full ? 0.4 : 1)
            .animation(ViewAnimation::springy(Spring::withResponse(0.22, 0.75)), lit)
            .animation(ViewAnimation::springy(Spring::withResponse(0.18, 1)), pressing.get())
            .onHover([hover](bool inside) { hover.set(inside); })
            .onTapGesture([session, kind, full] {
                if (full || !session)
                    return;
                withAnimation(ViewAnimation::springy(Spring::withResponse(0.35, 0.82)), [&] { session->add(kind); });
            })
            .onDrag(
                [full, pressing, ghost, kind, canvas](const DragValue& v) {
                    if (full)
                        return;
                    // Set on the first move only, since this handler runs for each one.
                    if (!pressing.get())
                        pressing.set(true);
                    ghost.set(GalleryGhost{kind, canvas(v.location)});
                },
                [pressing, ghost, kind, drop, canvas](const DragValue& v) {
                    pressing.set(false);
                    // A drag on a full page never sets a ghost, so it ends here without a drop.
                    // The ghost is cleared only after drop has run.
                    if (ghost.get() && drop)
                        drop(kind, canvas(v.location));
                    ghost.set(std::nullopt);
                },
                4)
            .help(tooltip(self.kind, self.full));
    });
    // These values decide whether the tile counts as changed. The theme is represented by its key
    // alone, and the callbacks and ghost binding are not compared, so a new value that must redraw
    // the tile has to be added here.
    return tile.equatable(std::tuple(int(self.kind), int(self.screen), self.full, self.look, key,
                                     static_cast<const void*>(self.session.get())));
}

} // namespace ovra
