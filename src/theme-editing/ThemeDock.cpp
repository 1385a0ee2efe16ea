/*
 * Lays out the theme dock in two forms: an open card with the tier control and a scrolling row of
 * tiles, and a folded pill with step buttons and the current name. Both are built each time and
 * stacked, and dockOpen decides which one is visible and takes clicks. The tier shown comes from
 * the page's state when there is one, otherwise from the chosen theme. Widths are worked out from
 * the number of tiles, so the sizing code and the row have to agree on what the row holds. The
 * trash is watched so that the undo line follows a deletion.
 */
#include "theme-editing/AppearanceView.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "menu/AppearanceUI.h"
#include "menu/MenuNavigation.h"
#include "theme-editing/ThemeTile.h"
#include "theme-editing/ThemeTrash.h"
#include "themes/ThemeEnums.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

constexpr double tileWidth = 112;
constexpr double tileGap = 12;
// Equals the leading 8 plus the trailing 8 that themeRow pads its tiles with; change them together
// or the row no longer fits its computed width.
constexpr double rowInset = 16;
// Also the least width of the open dock's top line, so the tier control and buttons keep their
// room above a short row.
constexpr double emptyMineWidth = 560;
constexpr double emptyMineHeight = 96;
constexpr double tierControlWidth = 270;
constexpr double stepButtonSize = 26;
constexpr double foldedNameWidth = 110;
// Qt's key code and modifier bit: Ctrl+Z stands for the Command-Z of the undo line.
constexpr int keyZ = 0x5a;
constexpr unsigned controlModifier = 0x04000000;

// These names are repeated in openDock's segmented control and have to match it. The last return
// covers a value outside the three tiers.
const char* tierLabel(ThemeTier tier)
{
    switch (tier) {
    case ThemeTier::Designed: return "Designed";
    case ThemeTier::Minimal: return "Minimal";
    case ThemeTier::Custom: return "Mine";
    }
    return "";
}

// Light text means a dark theme, so callers choose a dark card for it.
bool lightText(const OverlayTheme& theme) { return luminance(theme.text) >= 0.5; }

// The card's and the pill's shape, its shadow cast by the shape alone.
View dockBackground(double radius, Color fill)
{
    return RoundedRectangle(radius, fill).shadow(Color::black().opacity(0.25), 16, 0, 6);
}

// Where the theme row stands: the controller, and the choice it was last scrolled to.
struct RowScroll {
    std::shared_ptr<ScrollController> controller = std::make_shared<ScrollController>();
    // Empty until the first scroll, which is how the row knows to jump the first time and not
    // animate.
    std::optional<std::string> scrolledTo;
};

} // namespace

double AppearanceView::dockWidth(double maxWidth, ThemeTier tier, std::size_t themes)
{
    if (tier == ThemeTier::Custom && themes == 0)
        return std::min(maxWidth, emptyMineWidth);
    // The designed tier has one extra tile, "Surprise me". Three designed themes make n = 4, so
    // the width is 112 * 4 + 12 * 3 + 16 = 500 before the cap at maxWidth. With no tiles at all,
    // the max calls still leave room for one: 112 + 0 + 16 = 128.
    double n = double(themes + (tier == ThemeTier::Designed ? 1 : 0));
    double width = tileWidth * std::max(n, 1.0) + tileGap * std::max(n - 1, 0.0) + rowInset;
    return std::min(width, maxWidth);
}

double AppearanceView::dockWidth(double maxWidth) const
{
    ThemeTier tier = state ? state->tier.get() : tierOf(themeID());
    return dockWidth(maxWidth, tier, themesInTier(tier).size());
}

View AppearanceView::actions() const
{
    // Without navigation or its appearance state the Customize button is still drawn, but pressing
    // it does nothing.
    std::shared_ptr<AppearanceUI> ui = nav ? nav->appearanceUI() : nullptr;
    bool customizing = ui && ui->customizing();
    std::function<void()> play = onPreview ? onPreview : [] {};
    return HStack(Spacing(8),
                  {
                      Button(Label("Play", "play.fill"), play)
                          .buttonStyle(SmallThemedButtonStyle(theme, false))
                          .disabled(needsImage(selectedTheme()))
                          .help("Show this theme as a meeting starts, with its sound (Esc comes back)"),
                      Button(Label("Customize", "slider.horizontal.3"),
                             [ui] {
                                 // The state is asked again at the press, so the toggle doesn't
                                 // depend on the value read when the button was built.
                                 if (ui)
                                     ui->setCustomizing(!ui->customizing());
                             })
                          .buttonStyle(SmallThemedButtonStyle(theme, !customizing)),
                  })
        .fixedSize();
}

View AppearanceView::themeRow(double maxWidth) const
{
    ThemeTier tier = state ? state->tier.get() : tierOf(themeID());
    std::vector<OverlayTheme> themes = themesInTier(tier);
    double width = dockWidth(maxWidth, tier, themes.size());
    // The same condition as in dockWidth, which gives this message its fixed width instead of one
    // based on tiles.
    if (tier == ThemeTier::Custom && themes.empty())
        return Text("Nothing yet: pick any theme, then Customize → Make a copy, or Import…")
            .font(themeSystemFont(theme, 12))
            .foreground(theme.text.opacity(0.6))
            .multilineAlignment(HAlign::Center)
            .frame(width, emptyMineHeight);

    std::vector<std::string> ids;
    // Shared with the lazy row's builder, which runs after this function has returned. The builder
    // uses at(), which throws for an unknown id, so each id pushed to the list needs its entry
    // here.
    auto byID = std::make_shared<std::map<std::string, View>>();
    for (const OverlayTheme& t : themes) {
        ids.push_back(t.id);
        (*byID)[t.id] = tile(t);
    }
    // This tile is the one dockWidth adds for the designed tier. "random" is stored as the choice
    // itself, so it takes part in selection and scrolling like a theme id.
    if (tier == ThemeTier::Designed) {
        std::string chosen = themeID();
        ids.push_back("random");
        (*byID)["random"] = ThemeTile{.theme = theme,
                                      .title = "Surprise me",
                                      .width = tileWidth,
                                      .selected = chosen == "random",
                                      .action = [] { setThemeID("random"); },
                                      .thumbnail = [] { return RandomTile(); }}
                                .body();
    }
    std::string chosen = themeID();
    // False when the chosen theme belongs to another tier than the one shown; the row then stays
    // where it is, as there's nothing to scroll to.
    bool hasTile = std::find(ids.begin(), ids.end(), chosen) != ids.end();
    std::vector<std::string> rowIDs = ids;
    View row = LazyHStack(Spacing(tileGap), std::move(rowIDs),
                          [byID](const std::string& id) { return byID->at(id); }, tileWidth)
                   .padding(EdgeInsets{.top = 6, .leading = 8, .bottom = 6, .trailing = 8});
    return Component("ThemeRow", [row, width, chosen, hasTile](Scope& s) {
        // The state holds a pointer, so scrolledTo can be changed during the build without setting
        // the state again.
        RowScroll& scroll = *s.state(std::make_shared<RowScroll>()).get();
        // Scrolls once for each new choice. A rebuild with the same choice skips this, so it
        // doesn't pull the row back after the user has scrolled it by hand.
        if (hasTile && scroll.scrolledTo != chosen) {
            // Centred on the choice: at once the first time, then easing out.
            std::optional<ViewAnimation> animation;
            if (scroll.scrolledTo)
                animation = ViewAnimation::easeOut(0.25);
            scroll.controller->scrollTo(chosen, ScrollController::Anchor::Center, animation);
            scroll.scrolledTo = chosen;
        }
        return ScrollView(row, Axis::Horizontal, scroll.controller).frame(width, std::nullopt);
    });
}

View AppearanceView::openDock(double maxWidth) const
{
    ThemeTier tier = state ? state->tier.get() : tierOf(themeID());
    auto page = state;
    // With a page the control reads the tier live; without one it stays on the tier found at build
    // time and a press changes nothing.
    Binding<ThemeTier> tierBinding([page, tier] { return page ? page->tier.get() : tier; },
                                   [page](ThemeTier t) {
                                       if (page)
                                           withAnimation(ViewAnimation::easeOut(0.2), [&] { page->tier.set(t); });
                                   });
    // One minimal theme needs a row of only 128, but the top line still gets 560.
    double topWidth = std::max(dockWidth(maxWidth), emptyMineWidth);
    View top = HStack(Spacing(10), VAlign::Center,
                      {
                          ThemedSegmented<ThemeTier>(theme, tierBinding,
                                                     {{ThemeTier::Designed, "Designed"},
                                                      {ThemeTier::Minimal, "Minimal"},
                                                      {ThemeTier::Custom, "Mine"}})
                              .frame(tierControlWidth, std::nullopt),
                          Spacer(16),
                          actions(),
                      })
                   .padding(Edge::Leading | Edge::Trailing, 8)
                   .frame(topWidth, std::nullopt);
    Color fill = lightText(theme) ? Color::white(0.06, 0.96) : Color::white(1, 0.97);
    Views lines{top, themeRow(maxWidth)};
    if (ThemeTrash::shared()->last.get())
        lines.push_back(undoLine());
    return VStack(Spacing(12), HAlign::Center, std::move(lines))
        .padding(EdgeInsets{.top = 12, .leading = 10, .bottom = 12, .trailing = 10})
        .background(dockBackground(22, fill));
}

View AppearanceView::undoLine() const
{
    const auto& last = ThemeTrash::shared()->last.get();
    // The optional is dereferenced below, so the check is repeated here and the function doesn't
    // rely on its caller's test.
    if (!last)
        return EmptyView();
    auto page = state;
    return HStack(Spacing(10), VAlign::Center,
                  {
                      Text("Deleted \u201C" + last->theme.name + "\u201D")
                          .font(themeSystemFont(theme, 12))
                          .foreground(theme.text.opacity(0.75)),
                      Button("Undo",
                             [page] {
                                 ThemeTrash::shared()->undo();
                                 // A deleted theme comes from the user's own, so the page turns to
                                 // that tier to show it back in its row.
                                 if (page)
                                     page->tier.set(ThemeTier::Custom);
                             })
                          .buttonStyle(SmallThemedButtonStyle(theme, true))
                          .keyboardShortcut(keyZ, controlModifier),
                  })
        .transition(Transition::opacity());
}

View AppearanceView::foldedDock() const
{
    // "random" is a choice and not a theme with a name of its own, so the pill uses the tile's
    // title, and the tier that tile sits in, in place of the selected theme's.
    bool random = themeID() == "random";
    OverlayTheme selected = selectedTheme();
    // The step buttons act after this function has returned, so they hold a copy of the view.
    AppearanceView self = *this;
    // Same dark or light choice as the open card, but more see-through: 0.75 and 0.86 against 0.96
    // and 0.97.
    Color fill = lightText(theme) ? Color::white(0.06, 0.75) : Color::white(1, 0.86);
    Views row{
        IconButton(theme, "chevron.left", "Previous theme (←)", [self] { self.step(-1); }, stepButtonSize),
        VStack(Spacing(1), HAlign::Leading,
               {
                   Text(random ? "Surprise me" : selected.name)
                       .font(themeSystemFont(theme, 13, FontWeight::Semibold))
                       .foreground(theme.text)
                       .lineLimit(1),
                   Text(random ? "Designed" : tierLabel(selected.tier))
                       .font(themeSystemFont(theme, 11))
                       .foreground(theme.text.opacity(0.6))
                       .lineLimit(1),
               })
            .frame(Frame::minWidth(foldedNameWidth).align(Alignment::leading())),
        IconButton(theme, "chevron.right", "Next theme (→)", [self] { self.step(1); }, stepButtonSize),
        Rectangle(theme.text.opacity(0.15)).frame(1, 22).padding(Edge::Leading | Edge::Trailing, 6),
        actions(),
    };
    return HStack(Spacing(6), VAlign::Center, std::move(row))
        .padding(EdgeInsets{.top = 8, .leading = 14, .bottom = 8, .trailing = 14})
        .background(dockBackground(18, fill));
}

View AppearanceView::dock(double maxWidth) const
{
    AppearanceView page = *this;
    // The dock watches the trash for its undo line.
    return Component("ThemeDock", [page, maxWidth](Scope& s) {
        s.observe(ThemeTrash::shared());
        return page.dockBody(maxWidth);
    });
}

View AppearanceView::dockBody(double maxWidth) const
{
    bool open = dockOpen();
    auto page = state;
    AppearanceView self = *this;
    // Both forms share this handler, so overDock is kept up whichever one is under the pointer.
    // Entering also calls wake; leaving only clears the flag.
    auto hover = [page, self](bool inside) {
        if (!page)
            return;
        page->overDock.set(inside);
        if (inside)
            self.wake();
    };
    // Keeping both forms in place lets them cross-fade. Opacity alone wouldn't stop the hidden one
    // from taking clicks, so hit testing is switched along with it.
    Views layers{
        openDock(maxWidth).opacity(open ? 1 : 0).allowsHitTesting(open).onHover(hover),
        foldedDock().opacity(open ? 0 : 1).allowsHitTesting(!open).onHover(hover),
    };
    // The undo line comes and goes with the trash's pending deletion.
    const auto& last = ThemeTrash::shared()->last.get();
    // The id, not a plain yes or no, drives the animation: deleting "b" while "a" can still be
    // undone changes the value too, so that swap is animated as well.
    std::string pending = last ? last->theme.id : std::string();
    // Aligned at the bottom, so the tall card and the low pill share their lower edge while one
    // fades into the other.
    return ZStack(std::move(layers), Alignment::bottom())
        .fixedSize()
        .animation(ViewAnimation::easeOut(0.25), open)
        .animation(ViewAnimation::easeOut(0.2), pending);
}

} // namespace ovra
