#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// A decoded picture: 8-bit RGBA rows, premultiplied alpha.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::shared_ptr<const std::uint8_t> pixels;  // bytesPerRow × height bytes
};

namespace PictureDecoder {
// The picture in the file with its orientation applied, its longer side scaled down to
// `maxPixelSize` while reading when larger (0: full size). Pictures whose size can't be read
// before decoding, or that would decode beyond 16384 pixels a side, give nothing.
[[nodiscard]] std::optional<DecodedPicture> decode(const std::string& path, int maxPixelSize);
// The same for a JPEG or PNG held in memory, refusing one that declares a side over `largestSide`.
[[nodiscard]] std::optional<DecodedPicture> decodeBytes(std::string_view bytes, int maxPixelSize, int largestSide);
// A picture file the user chose, read for keeping: a regular file of at most `largestBytes`, opened
// without blocking (a FIFO or a device gives nothing and never waits), a PNG or JPEG declaring no
// side over `largestSide`, its longer side decoded straight down to `maxPixelSize` when larger (the
// other side in proportion, truncated). Any thread.
[[nodiscard]] std::optional<DecodedPicture> decodeUserFile(const std::string& path, int maxPixelSize, int largestSide,
                                                           std::size_t largestBytes);
// The file name suffixes (without the dot) of the picture types `decodeUserFile` reads, as the
// image readers of this system name them: those of PNG and JPEG.
std::vector<std::string> userFileExtensions();
// The picture stretched to exactly width × height, as RGB bytes row by row (transparent parts
// count as black).
std::optional<std::string> rgbSample(const std::string& path, int width, int height);
} // namespace PictureDecoder

} // namespace ovra
