#include "service/onboarding/ThemeTile.h"

#include "kit/ThemeFont.h"
#include "service/onboarding/TileImages.h"
#include "ui/Image.h"
#include "ui/views/View.h"

namespace ovra::onboarding {

namespace {

constexpr double cornerRadius = 12;

Path tileShape(Rect r) { return Path::roundedRect(r, cornerRadius, true); }

} // namespace

View ThemeTile::body() const
{
    ThemeTile self = *this;
    return Component("onboarding.ThemeTile", [self](Scope& s) {
        auto hovering = s.state(false);
        bool hover = hovering.get();
        const OverlayTheme& t = self.current;
        auto image = TileImages::image(self.theme.id);
        View picture = image ? ImageView(image, ContentMode::Fill) : Rectangle(self.theme.text.opacity(0.1));
        Paint border = self.selected ? Paint(t.accent) : Paint(t.text.opacity(hover ? 0.35 : 0.12));
        View framed = picture.frame(width, height)
                          .cornerRadius(cornerRadius)
                          .overlay(StrokeBorder(tileShape, border, StrokeStyle{.width = self.selected ? 3.0 : 1.0}))
                          .scaleEffect(hover && !self.selected ? hoverScale : 1);
        View name = Text(self.theme.name)
                        .font(themeFont(t, 12.5, self.selected ? FontWeight::Semibold : FontWeight::Regular))
                        .foreground(t.text.opacity(self.selected ? 1 : 0.7))
                        .lineLimit(1);
        View label = VStack(Spacing(7), HAlign::Center, {std::move(framed), std::move(name)})
                         .contentShape([](Rect r) { return Path::rect(r); });
        auto pick = self.pick;
        return Button(std::move(label), [pick] {
                   if (pick)
                       pick();
               })
            .buttonStyle(ButtonStyle::plain())
            .onHover([hovering](bool on) { withAnimation(ViewAnimation::easeOut(0.15), [&] { hovering.set(on); }); })
            .id("tile." + self.theme.id);
    });
}

} // namespace ovra::onboarding
