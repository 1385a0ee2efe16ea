#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "ui/Paint.h"

#include <cstdint>
#include <memory>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QImage;

namespace ovra {

struct DecodedPicture;

// Whether a producer's frame covers every pixel (alpha 1 throughout), as its producer knows.
enum class FrameAlpha { Opaque, Translucent };

// A decoded bitmap with a scale (pixels per point). Cheap to copy: the pixels are shared.
class Image {
public:
    Image();
    explicit Image(const QImage& image, double scale = 1);
    Image(const Image&);
    Image& operator=(const Image&);
    Image(Image&&) noexcept;
    Image& operator=(Image&&) noexcept;
    ~Image();

    // Decodes PNG or JPEG. With maxPixelSize the image is scaled down while decoding so its longer
    // side is at most that many pixels (never up). Nothing on a bad file or unknown format.
    static std::optional<Image> decode(const std::vector<std::uint8_t>& bytes, std::optional<int> maxPixelSize = {});
    static std::optional<Image> load(const std::string& path, std::optional<int> maxPixelSize = {});
    // A blank transparent image of pixel size w×h.
    static Image blank(int pixelWidth, int pixelHeight, double scale = 1);
    // An image of premultiplied RGBA pixels (4 bytes each, rows `stride` bytes apart, 0 meaning
    // packed), copied. Nothing when the sizes are not positive or the bytes are too few.
    static std::optional<Image> fromPremultipliedRGBA(int pixelWidth, int pixelHeight,
                                                      std::span<const std::uint8_t> pixels, std::size_t stride = 0,
                                                      double scale = 1);
    // The decoded picture's pixels, shared rather than copied: the image keeps the picture alive.
    // Nothing for a picture without pixels or with impossible sizes.
    static std::optional<Image> sharing(std::shared_ptr<const DecodedPicture> picture, double scale = 1);
    // A frame handed over by its producer (a GPU render thread, a canvas worker): premultiplied
    // BGRA with row 0 at the top, marked opaque by the producer (nobody scans it). A layer draws
    // such contents straight onto the target, 1:1 or through one bilinear resample, with no cache.
    static Image frame(const QImage& pixels, FrameAlpha alpha, double scale = 1);
    bool isFrame() const { return frame_; }
    // Producer-marked opaque (frames only).
    bool isOpaque() const { return opaque_; }

    bool isNull() const;
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return scale_; }
    // Size in points.
    Size size() const;

    // The colour of one pixel (straight alpha), for tests and pickers.
    Color pixel(int x, int y) const;
    // The pixels of the rectangle (in pixels, clipped to the image) at the same scale; a null image
    // when nothing of it lies inside.
    Image cropped(int x, int y, int width, int height) const;
    // Every non-transparent pixel painted in the colour, keeping its coverage.
    Image tinted(Color color) const;
    // Blurred with a Gaussian of standard deviation `radius` points and kept at a reduced
    // resolution (its scale drops with it, so it covers the same points): a cheap backdrop to hold
    // and to enlarge. The edges extend.
    Image blurredAtReducedSize(double radius) const;
    // The pixels as premultiplied RGBA, 4 bytes each, rows packed, top row first.
    std::vector<std::uint8_t> premultipliedRGBA() const;
    // The stored pixels read in place, for encoders that take raw rows: premultiplied BGRA, 4 bytes
    // each, rows `bytesPerRow` apart, top row first; valid while the image lives. Null bytes when
    // they are stored in another format (`asPremultipliedBGRA` converts).
    struct BGRARows {
        const std::uint8_t* bytes = nullptr;
        std::size_t bytesPerRow = 0;
    };
    BGRARows premultipliedBGRA() const;
    // The same image stored as premultiplied BGRA: itself when it already is, else a converted copy.
    Image asPremultipliedBGRA() const;
    // PNG bytes; deterministic for the same pixels.
    std::vector<std::uint8_t> pngData() const;
    bool writePng(const std::string& path) const;
    // JPEG bytes at `quality` 0-100 (clamped), drawn opaque over black; deterministic for the same
    // pixels. Empty for a null image. Any thread.
    std::vector<std::uint8_t> jpegData(int quality) const;
    // The same pixels at the same scale (shared pixels compare without looking).
    friend bool operator==(const Image& a, const Image& b);
    // A stable identity for caches (changes when the pixels change).
    std::uintptr_t cacheKey() const;

    const QImage& qt() const;

private:
    std::shared_ptr<const QImage> image_;
    double scale_ = 1;
    bool frame_ = false;
    bool opaque_ = false;
};

// The application clock's third setting (next to override and offset in platform/OvraClock.h):
// a picture that stands for the desktop behind the app in recordings and captures. Unset in
// normal runs. Main thread only.
namespace OvraClock {
inline std::optional<Image> backdrop;
} // namespace OvraClock

} // namespace ovra
