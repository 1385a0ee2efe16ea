/*
 * Builds a theme's background as a stack of still layers. base() picks the bottom layer from the
 * type held in the theme's background variant, and StillBackground() lays dim, tint and vignette
 * over it. Pictures pass through imageOf(), and a plain dark colour stands in when no image
 * results.
 */
#include "kit/StillBackground.h"

#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <cmath>
#include <span>

namespace ovra {

const EnvironmentKey<std::shared_ptr<const Image>> behindWindow{"behindWindow", nullptr};

namespace {

std::shared_ptr<const Image> imageOf(const ThemePicture& picture)
{
    if (!picture || !picture->pixels)
        return nullptr;
    // The row stride, not the width, sets the length, as rows may carry padding. The cast comes
    // first so the product is computed in size_t.
    std::span<const std::uint8_t> bytes(picture->pixels.get(), std::size_t(picture->bytesPerRow) * picture->height);
    auto image = Image::fromPremultipliedRGBA(picture->width, picture->height, bytes, picture->bytesPerRow);
    return image ? std::make_shared<const Image>(*image) : nullptr;
}

View picture(const ThemePicture& p)
{
    auto image = imageOf(p);
    if (!image)
        return ColorView(Color::hex(0x101018));
    return ImageView(image, ContentMode::AspectFill).clipped();
}

// The angle is measured clockwise from the top, as the theme editor shows it.
View gradient(const ThemeBackground::Gradient& g)
{
    double radians = g.angle * 3.14159265358979323846 / 180;
    // Half the direction vector on each side of the centre, in unit coordinates. An angle of 0
    // runs from (0.5, 1) up to (0.5, 0), and 90 from (0, 0.5) across to (1, 0.5).
    double dx = std::sin(radians) / 2, dy = -std::cos(radians) / 2;
    return ColorView(Paint::linear(std::vector<Color>{g.from, g.to}, {0.5 - dx, 0.5 - dy}, {0.5 + dx, 0.5 + dy}));
}

View base(const OverlayTheme& theme)
{
    return std::visit(
        [](const auto& kind) -> View {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, ThemeBackground::Blur>) {
                // A component, because the environment is read through its scope. The image from
                // behindWindow arrives blurred and is drawn as it is; the backdrop gets its blur
                // here.
                return Component("BlurBackground", [](Scope& scope) -> View {
                    if (auto behind = scope.environment(behindWindow))
                        return ImageView(behind, ContentMode::AspectFill).clipped();
                    if (OvraClock::backdrop)
                        return ImageView(std::make_shared<const Image>(*OvraClock::backdrop), ContentMode::AspectFill)
                            .blur(30, BlurEdges::Extend);
                    return ColorView(Color::hex(0x14161c));
                });
            } else if constexpr (std::is_same_v<T, ThemeBackground::Solid>) {
                return ColorView(kind.color);
            } else if constexpr (std::is_same_v<T, ThemeBackground::Gradient>) {
                return gradient(kind);
            } else if constexpr (std::is_same_v<T, ThemeBackground::Image>) {
                return picture(ThemeImages::bundled(kind.name));
            } else {
                // The last branch takes whatever type remains, so a new background kind without a
                // path fails to compile until it has its own branch.
                return picture(ThemeImages::custom(kind.path));
            }
        },
        theme.background.kind);
}

} // namespace

View StillBackground(const OverlayTheme& theme)
{
    // Back to front: the tint also colours the dim, and the vignette darkens both. A layer with
    // nothing to show is left out.
    Views layers{base(theme)};
    if (double dim = theme.background.dim(); dim > 0)
        layers.push_back(ColorView(Color::black().opacity(std::min(dim, 1.0))));
    if (theme.tint.alpha > 0)
        layers.push_back(ColorView(theme.tint));
    if (theme.vignette > 0) {
        double v = std::min(theme.vignette, 1.0);
        layers.push_back(GeometryReader([v](Size s) {
            // Half the diagonal, so the gradient ends at the corners. At 800×600 the radius is
            // 500: clear up to 275, then darkening to v.
            double radius = std::hypot(s.width, s.height) / 2;
            return ColorView(Paint::radial({{0.55, Color::black().opacity(0)}, {1.0, Color::black().opacity(v)}},
                                           {0.5, 0.5}, 0, radius));
        }));
    }
    // Leaves pointer events to the other views, since the background only decorates.
    return ZStack(std::move(layers)).allowsHitTesting(false);
}

} // namespace ovra
