#pragma once

#include <string>

namespace ovra {

class Image;

// Shared by the thumbnail files: the memory cache and the picture writer.
namespace ThemeThumbnails {

// Keeps the image under the key; past `memoryLimit` entries the cache is emptied whole.
void storeInMemory(const std::string& key, const Image& image);
// The picture as PNG, written atomically (the folder made first). Throws. Any thread.
void writePicture(const std::string& path, const Image& image);

} // namespace ThemeThumbnails

} // namespace ovra
