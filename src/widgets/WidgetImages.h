#pragma once

#include "platform/CostCache.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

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
// A photo is made from a chosen file: at most this long and this many pixels a side as it declares.
constexpr std::size_t photoFileBytes = std::size_t(64) << 20;
constexpr int photoFileSide = 20000;
// The sides a photo is stored at, largest first, until its text is short enough, and its quality.
constexpr int photoSides[] = {640, 480, 360};
constexpr int photoQuality = 72;

CostCache<Image>& cache();  // 64 MiB, 4 bytes a pixel
// The picture scaled down (never up) so its longer side is at most `side` pixels, the sides
// truncated to whole pixels; its point size is its pixel size. Nothing for a null picture or a side
// that leaves no whole pixel. Any thread.
std::optional<Image> shrink(const Image& picture, double side);
// The photo text of a picture file: base64 of a JPEG at the first of `photoSides` whose text has at
// most `photoCharacters`. Nothing for a file that isn't a regular file within `photoFileBytes`, isn't
// a PNG or JPEG within `photoFileSide`, or makes no short enough text. Any thread.
std::optional<std::string> photo(const std::string& path);
// The photo when it is valid, else the picture `image` names; nothing when neither gives one.
std::shared_ptr<const Image> image(const std::optional<WidgetOptions>& options, const OverlayTheme& theme);

} // namespace WidgetImages

} // namespace ovra
