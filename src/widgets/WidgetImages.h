#pragma once

#include "platform/CostCache.h"

#include <memory>
#include <optional>

namespace ovra {

class Image;
struct OverlayTheme;
struct WidgetOptions;

// The pictures of picture widgets: the user's photo from the options, the theme's background
// picture or a shipped one by name, decoded once and kept in one cost-limited cache.
namespace WidgetImages {

constexpr std::size_t photoCharacters = 160000;
constexpr int photoLargestSide = 4096;  // a photo declaring more is refused
constexpr int photoPixels = 1024;       // photos decode down to this side
constexpr int picturePixels = 520;      // theme and shipped pictures shrink to this side

CostCache<Image>& cache();  // 64 MiB, 4 bytes a pixel
// The photo when it is valid, else the picture `image` names; nothing when neither gives one.
std::shared_ptr<const Image> image(const std::optional<WidgetOptions>& options, const OverlayTheme& theme);

} // namespace WidgetImages

} // namespace ovra
