#pragma once

#include "platform/CostCache.h"
#include "platform/PictureDecoder.h"
#include "themes/OverlayTheme.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

using ThemePicture = std::shared_ptr<const DecodedPicture>;

// Theme pictures: shipped ones by name, the user's by path, sprites of layers and scenes; decoded
// no larger than the largest screen and kept in two cost-limited caches.
namespace ThemeImages {

// The setting holding the path of the user's picture for the custom theme.
inline constexpr const char* customImagePathKey = "customImagePath";

// The largest screen's longer side in device pixels; 3840 until the interface says otherwise.
int screenPixels();
void setScreenPixels(int pixels);

// The folder of the shipped pictures ("Themes" among the resources).
std::string resourceFolder();
void setResourceFolder(std::string folder);

CostCache<DecodedPicture>& cache();    // 400 MiB of pictures, 4 bytes a pixel
CostCache<DecodedPicture>& bitmaps();  // 256 MiB of sprite bitmaps

// A shipped picture by name (JPEG before PNG), downscaled and cached.
ThemePicture bundled(const std::string& name);
// The user's picture by path; none: the "Your image" picture of `customImagePath`.
ThemePicture custom(const std::optional<std::string>& path);
// A sprite by name; names with "/" or ".." give nothing.
ThemePicture sprite(const std::string& name);
// A sprite as a full-size bitmap (PNG before JPEG).
ThemePicture spriteBitmap(const std::string& name);

// Writes picture bytes into the pictures folder under a new name; throws the file system's errors.
std::string store(std::string_view bytes, const std::string& ext);
// A picture file the user chose: a regular file (never waiting on a FIFO or a device) of at most
// `largestChosen` bytes that begin like a picture. Throws std::runtime_error with the reason as a
// sentence ("it isn't a picture.").
std::string readChosen(const std::string& path);
inline constexpr std::size_t largestChosen = std::size_t(64) << 20;
// Copies a chosen file in as the "Your image" picture, read as readChosen() does. The new copy is written and the setting
// switched before the previous copy goes, so a failure leaves the old picture in place.
void setCustom(const std::string& from);

// Decodes what the themes will draw into the caches; without waiting it decodes on the main loop's
// "theme images" queue and stores on the main loop (nothing without a loop).
void prewarm(const std::vector<OverlayTheme>& themes, bool wait);
// Stops the prewarming after the picture it is decoding and waits for it, so none
// decodes while the application and its image plugins go; later prewarms without waiting do
// nothing. Call it while the main loop is still set.
void finishPrewarming();

} // namespace ThemeImages

// Width over height of the theme's picture: its first named layer's, else its background's.
std::optional<double> pictureAspect(const OverlayTheme& theme);

} // namespace ovra
