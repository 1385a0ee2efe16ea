#include "service/onboarding/ThemeTile.h"

#include "kit/ThemeFont.h"
#include "service/onboarding/TileImages.h"
#include "ui/Canvas.h"
#include "ui/CanvasImage.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/views/View.h"

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace ovra::onboarding {

namespace {

constexpr double cornerRadius = 12;

Path tileShape(Rect r) { return Path::roundedRect(r, cornerRadius, true); }

// A thumbnail scaled to the pixels of a tile, kept per picture, size and scale: the grid shown
// again (a step back, setup opened again) copies it 1:1 instead of scaling the thumbnail anew.
// Drawn where the layer draws, maybe on a worker.
std::shared_ptr<const Image> fitted(const std::shared_ptr<const Image>& picture, Size size, double scale)
{
    using Key = std::tuple<const Image*, double, double, double>;
    struct Fit {
        std::shared_ptr<const Image> source;  // keeps the key's picture alive
        std::shared_ptr<const Image> fitted;
    };
    static std::mutex lock;
    static std::map<Key, Fit> kept;
    // Sixteen tiles at a scale or two; a picture replaced leaves its copies behind, so the store
    // starts afresh rather than grow.
    constexpr std::size_t most = 64;
    std::lock_guard guard(lock);
    if (kept.size() >= most)
        kept.clear();
    Fit& fit = kept[Key{picture.get(), size.width, size.height, scale}];
    if (!fit.fitted) {
        int w = int(std::ceil(size.width * scale)), h = int(std::ceil(size.height * scale));
        fit.source = picture;
        fit.fitted = std::make_shared<const Image>(
            drawnImage(w, h, scale, [&](Canvas& c) { c.drawImage(*picture, {{0, 0}, size}, ContentMode::Fill); }));
    }
    return fit.fitted;
}

View tilePicture(std::shared_ptr<const Image> picture)
{
    return CanvasView(
        [picture](Canvas& canvas, Size size) {
            double scale = canvas.pixelScale();
            if (!(scale > 0) || size.width <= 0 || size.height <= 0) {
                canvas.drawImage(*picture, {{0, 0}, size}, ContentMode::Fill);
                return;
            }
            std::shared_ptr<const Image> copy = fitted(picture, size, scale);
            canvas.drawImage(*copy, {{0, 0}, copy->size()}, ContentMode::Fill);
        },
        DrawReach::WithinBounds);
}

} // namespace

View ThemeTile::body() const
{
    ThemeTile self = *this;
    return Component("onboarding.ThemeTile", [self](Scope& s) {
        auto hovering = s.state(false);
        bool hover = hovering.get();
        const OverlayTheme& t = self.current;
        auto image = TileImages::image(self.theme.id);
        View picture = image ? tilePicture(image) : Rectangle(self.theme.text.opacity(0.1));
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
