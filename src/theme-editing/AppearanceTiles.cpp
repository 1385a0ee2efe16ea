#include "theme-editing/AppearanceView.h"

#include "kit/ThemeFont.h"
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
    OverlayTheme shown = t;
    std::function<void()> onDelete;
    if (t.tier == ThemeTier::Custom)
        onDelete = [id = t.id] { ThemeTrash::shared()->remove(id); };
    return ThemeTile{.theme = theme,
                     .title = t.name,
                     .width = tileWidth,
                     .selected = themeID() == t.id,
                     .action =
                         [self, shown] {
                             if (needsImage(shown)) {
                                 spawn(self.pickImage(true, shown.id));
                                 return;
                             }
                             setThemeID(shown.id);
                         },
                     .onDelete = std::move(onDelete),
                     .thumbnail = [self, shown] { return self.thumbnail(shown); }}
        .body();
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
    return CachedThumbnail{.theme = t, .options = options(), .customPath = customImagePath()}.body();
}

} // namespace ovra
