/*
 * Builds the theme grid's tiles and what they do. tile() wraps a ThemeTile whose press selects the
 * theme, or first asks for a picture when needsImage() says one is lacking; thumbnail() uses the
 * same test to show a prompt in place of the picture. Custom themes also get a delete action and
 * the context menu from tileMenu(), which reports its failures through the page's error state.
 */
#include "theme-editing/AppearanceView.h"

#include "kit/OvraPicker.h"
#include "kit/Popovers.h"
#include "kit/ThemeFont.h"
#include "theme-editing/ThemeActions.h"
#include "platform/Task.h"
#include "theme-editing/ThemeTile.h"
#include "theme-editing/ThemeTrash.h"
#include "ui/views/View.h"

namespace ovra {

namespace {
constexpr double tileWidth = 112;
}

View AppearanceView::tile(const OverlayTheme& t) const
{
    AppearanceView self = *this;
    // The closures below run after this call has returned, so they need a copy rather than the
    // caller's reference.
    OverlayTheme shown = t;
    // Stays empty for themes that are not custom, so those tiles have no delete action.
    std::function<void()> onDelete;
    if (t.tier == ThemeTier::Custom)
        onDelete = [id = t.id] { ThemeTrash::shared()->remove(id); };
    View body = ThemeTile{.theme = theme,
                     .title = t.name,
                     .width = tileWidth,
                     .selected = themeID() == t.id,
                     .action =
                         [self, shown] {
                             // pickImage() selects the theme itself once a picture is set, so
                             // cancelling the picker leaves the selection as it was.
                             if (needsImage(shown)) {
                                 spawn(self.pickImage(true, shown.id));
                                 return;
                             }
                             setThemeID(shown.id);
                         },
                     .onDelete = std::move(onDelete),
                     .thumbnail = [self, shown] { return self.thumbnail(shown); }}
                    .body();
    if (t.tier != ThemeTier::Custom)
        return body;
    // The menu needs just the page state for its messages, so the closure holds that instead of
    // the whole view.
    auto page = state;
    return onContextClick(body, theme, [page, shown] { return tileMenu(shown, page); });
}

std::vector<OvraMenuItem> AppearanceView::tileMenu(const OverlayTheme& t, std::shared_ptr<PageState> page)
{
    auto item = [](std::string title, std::string symbol, std::function<void()> action) {
        PopupRow row = PopupRow::item(std::move(title), std::move(action));
        row.icon = std::move(symbol);
        return OvraMenuItem{row};
    };
    // An empty message is passed on as well, which clears an error left by an earlier action.
    auto report = [page](const std::optional<std::string>& message) {
        if (page)
            page->error.set(message);
    };
    OvraMenuItem remove = item("Delete", "trash", [id = t.id] { ThemeTrash::shared()->remove(id); });
    remove.row.destructive = true;
    return {
        item("Make a copy", "plus.square.on.square",
             [t] {
                 // The copy is selected only when duplicate() returns its id; otherwise the
                 // selection stays.
                 if (auto id = ThemeActions::duplicate(t))
                     setThemeID(*id);
             }),
        item("Export\u2026", "square.and.arrow.up",
             [t, report] {
                 // The coroutine takes its values as parameters because those are copied into its
                 // frame. Captures would live in the temporary lambda, which is gone by the time
                 // the export resumes after a suspension.
                 spawn([](OverlayTheme theme, std::function<void(const std::optional<std::string>&)> done) -> Task<void> {
                     done(co_await ThemeActions::exportTheme(std::move(theme)));
                 }(t, report));
             }),
        item("Copy link", "link", [t, report] { report(ThemeActions::copyLink(t)); }),
        OvraMenuItem{PopupRow::divider()},
        remove,
    };
}

View AppearanceView::thumbnail(const OverlayTheme& t) const
{
    if (needsImage(t)) {
        Views layers{
            Rectangle(Color::white(0.15)),
            VStack(Spacing(5), HAlign::Center,
                   {
                       SymbolView("photo.badge.plus").font(Font::system(18)),
                       Text("Choose image…").font(themeSystemFont(theme, 11)),
                   })
                .foreground(Color::white(1, 0.75)),
        };
        return ZStack(std::move(layers));
    }
    // The options and the custom picture are passed along with the theme, so the thumbnail is
    // drawn from the same settings as the page's preview.
    return CachedThumbnail{.theme = t, .options = options(), .customPath = customImagePath()}.body();
}

} // namespace ovra
