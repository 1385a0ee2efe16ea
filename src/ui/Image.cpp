/*
 * Holds a picture as shared, read-only pixels with a scale, in pixels per point. Pictures come in
 * from encoded PNG or JPEG data, raw rows or a decoded buffer, and go out as raw rows or encoded
 * bytes. Copies share their pixels, and the operations that blur, crop or tint build a new picture
 * instead of changing the old one. Input that can't be used gives an empty optional, and an empty
 * picture passes through most operations as empty.
 */
#include "ui/Image.h"

#include "platform/JpegEncoding.h"
#include "platform/PictureDecoder.h"

#include "ui/Blur.h"
#include "ui/QtBridge.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// Lets qt() return a reference even when the picture holds no pixels.
const QImage& nullImage()
{
    static const QImage image;
    return image;
}

std::optional<Image> read(QImageReader& reader, std::optional<int> maxPixelSize)
{
    // Applies the orientation stored in the file. The size read next may be the unrotated one,
    // which doesn't matter because only the longer side is compared.
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // The limit only shrinks: with 1000, a 4000 × 3000 picture is read as 1000 × 750 and an 800 ×
    // 600 one stays as it is. A limit of zero or less, or an unknown size, means full size.
    if (maxPixelSize && *maxPixelSize > 0 && size.isValid()) {
        int longer = std::max(size.width(), size.height());
        if (longer > *maxPixelSize)
            reader.setScaledSize(size.scaled(*maxPixelSize, *maxPixelSize, Qt::KeepAspectRatio));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return Image(surfaceFormat(std::move(image)));
}

} // namespace

Image::Image() = default;
Image::Image(const QImage& image, double scale) : image_(std::make_shared<const QImage>(image)), scale_(scale) {}
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;
Image::~Image() = default;

std::optional<Image> Image::decode(const std::vector<std::uint8_t>& bytes, std::optional<int> maxPixelSize)
{
    // The buffer and the reader both work on this array, so it has to outlive them.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QByteArray format = reader.format();
    // Data that isn't recognised has an empty format and is turned away here as well.
    if (format != "png" && format != "jpeg" && format != "jpg")
        return std::nullopt;
    return read(reader, maxPixelSize);
}

std::optional<Image> Image::load(const std::string& path, std::optional<int> maxPixelSize)
{
    QImageReader reader(QString::fromStdString(path));
    QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg")
        return std::nullopt;
    return read(reader, maxPixelSize);
}

Image Image::blank(int w, int h, double scale)
{
    QImage image = makeSurface(w, h);
    return Image(image, scale);
}

std::optional<Image> Image::sharing(std::shared_ptr<const DecodedPicture> picture, double scale)
{
    // Each row must hold at least four bytes per pixel; wider rows are fine, as QImage is given
    // the row length.
    if (!picture || !picture->pixels || picture->width <= 0 || picture->height <= 0 || scale <= 0 ||
        picture->bytesPerRow < picture->width * 4)
        return std::nullopt;
    // QImage only reads through the pointer of a const image; the holder keeps the picture alive
    // until the last copy of the QImage goes.
    auto* holder = new std::shared_ptr<const DecodedPicture>(picture);
    QImage image(const_cast<uchar*>(picture->pixels.get()), picture->width, picture->height, picture->bytesPerRow,
                 QImage::Format_RGBA8888_Premultiplied,
                 [](void* info) { delete static_cast<std::shared_ptr<const DecodedPicture>*>(info); }, holder);
    // QImage doesn't call the cleanup function when it refuses the buffer, so the holder is
    // deleted here.
    if (image.isNull()) {
        delete holder;
        return std::nullopt;
    }
    return Image(image, scale);
}

std::optional<Image> Image::fromPremultipliedRGBA(int w, int h, std::span<const std::uint8_t> pixels,
                                                 std::size_t stride, double scale)
{
    if (w <= 0 || h <= 0 || scale <= 0)
        return std::nullopt;
    std::size_t row = std::size_t(w) * 4;
    // Zero means the rows are packed without gaps.
    if (stride == 0)
        stride = row;
    // The last row needs no padding after it: 2 × 3 pixels with a stride of 12 take 12 × 2 + 8 =
    // 32 bytes, not 36.
    if (stride < row || pixels.size() < stride * std::size_t(h - 1) + row)
        return std::nullopt;
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    // Copied row by row because the source's stride may be wider than a row of pixels.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + stride * std::size_t(y), row);
    return Image(surfaceFormat(std::move(image)), scale);
}

std::vector<std::uint8_t> Image::premultipliedRGBA() const
{
    if (isNull())
        return {};
    QImage rgba = image_->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::size_t row = std::size_t(rgba.width()) * 4;
    // The result is packed: width × 4 bytes per row, whatever the row length in the QImage.
    std::vector<std::uint8_t> out(row * std::size_t(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(out.data() + row * std::size_t(y), rgba.constScanLine(y), row);
    return out;
}

// Lends the pixels without copying, so the pointer is good only while this picture's pixels live.
// Other formats give no rows; asPremultipliedBGRA() converts those first.
Image::BGRARows Image::premultipliedBGRA() const
{
    if (isNull())
        return {};
    QImage::Format format = image_->format();
    // RGB32 has the same byte layout, with an alpha byte that is always full.
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32)
        return {};
    return {image_->constBits(), std::size_t(image_->bytesPerLine())};
}

Image Image::asPremultipliedBGRA() const
{
    if (isNull() || premultipliedBGRA().bytes)
        return *this;
    Image out(image_->convertToFormat(QImage::Format_ARGB32_Premultiplied), scale_);
    // The constructor is given only pixels and scale, so the two frame marks are carried over by
    // hand.
    out.frame_ = frame_;
    out.opaque_ = opaque_;
    return out;
}

Image Image::frame(const QImage& pixels, FrameAlpha alpha, double scale)
{
    bool bgra = pixels.format() == QImage::Format_ARGB32_Premultiplied || pixels.format() == QImage::Format_RGB32;
    Image out(bgra ? pixels : pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied), scale);
    out.frame_ = true;
    // Takes the caller's word; the pixels aren't examined for transparency.
    out.opaque_ = alpha == FrameAlpha::Opaque;
    return out;
}

bool Image::isNull() const { return !image_ || image_->isNull(); }
int Image::pixelWidth() const { return image_ ? image_->width() : 0; }
int Image::pixelHeight() const { return image_ ? image_->height() : 0; }
// In points: 200 × 100 pixels at scale 2 measure 100 × 50.
Size Image::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }
const QImage& Image::qt() const { return image_ ? *image_ : nullImage(); }
bool operator==(const Image& a, const Image& b)
{
    if (a.scale_ != b.scale_)
        return false;
    // Shared pixels, or two empty pictures, are settled here without reading a pixel. The full
    // comparison below is the costly last resort.
    if (a.image_ == b.image_ || a.cacheKey() == b.cacheKey())
        return true;
    return a.image_ && b.image_ && *a.image_ == *b.image_;
}

std::uintptr_t Image::cacheKey() const { return image_ ? std::uintptr_t(image_->cacheKey()) : 0; }

Color Image::pixel(int x, int y) const
{
    // Outside the picture the answer is a default colour, not an error.
    if (isNull() || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return {};
    QColor c = image_->pixelColor(x, y); // straight alpha
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

Image Image::blurredAtReducedSize(double radius) const
{
    if (isNull())
        return *this;
    // The radius is in points, sigma in pixels. Radius 20 at scale 2 gives sigma 40; 40 / 4 = 10
    // is clamped to 8, so the picture is blurred at an eighth of its size.
    double sigma = radius * scale_;
    // Blurred this much, the picture holds no detail finer than about sigma / 2 pixels.
    int factor = std::clamp(int(sigma / 4), 1, 8);
    QImage small = qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // At least one pixel is kept each way, so a thin picture doesn't vanish.
    if (factor > 1)
        small = small.scaled(std::max(1, small.width() / factor), std::max(1, small.height() / factor),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Measured from the real width, since the division above rounds down. Sigma and scale shrink
    // by the same ratio: 1600 pixels at scale 2 become 200 at scale 0.25, still 800 points wide.
    double sx = double(small.width()) / pixelWidth();
    return Image(gaussianBlur(small, sigma * sx, BlurEdges::Extend), scale_ * sx);
}

Image Image::cropped(int x, int y, int width, int height) const
{
    if (isNull())
        return {};
    // Parts outside the picture are cut off: x = -10 with width 50 leaves 40 columns starting at
    // 0. If nothing is left, the result is empty.
    QRect wanted = QRect(x, y, width, height).intersected(QRect(0, 0, pixelWidth(), pixelHeight()));
    if (wanted.isEmpty())
        return {};
    return Image(image_->copy(wanted), scale_);
}

Image Image::tinted(Color color) const
{
    if (isNull())
        return *this;
    // A copy of its own, as the original pixels may be shared with other pictures.
    QImage out = image_->copy();
    QPainter p(&out);
    // Replaces the colour but keeps the picture's shape: the result's alpha is the old alpha times
    // that of the tint.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), toQColor(color));
    p.end();
    return Image(out, scale_);
}

std::vector<std::uint8_t> Image::pngData() const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // The writer refuses an empty picture, which leaves the data empty.
    writer.write(qt());
    return {data.begin(), data.end()};
}

std::vector<std::uint8_t> Image::jpegData(int quality) const
{
    if (isNull())
        return {};
    // Premultiplied colour is the colour over black, so the alpha byte is just left out.
    QImage pixels = qt();
    QImage::Format format = pixels.format();
    auto order = JpegEncoding::ByteOrder::BGRX;
    // Both RGBA layouts are encoded as they are, with only the byte order switched. Formats that
    // are neither these nor BGRA are converted to BGRA, which matches the order set above.
    if (format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_RGBX8888) {
        order = JpegEncoding::ByteOrder::RGBX;
    } else if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) {
        pixels = pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    auto bytes = JpegEncoding::encode(pixels.constBits(), pixels.width(), pixels.height(),
                                      std::size_t(pixels.bytesPerLine()), order, quality);
    // A failed encoding looks the same to the caller as an empty picture: no bytes.
    if (!bytes)
        return {};
    return {bytes->begin(), bytes->end()};
}

bool Image::writePng(const std::string& path) const
{
    QImageWriter writer(QString::fromStdString(path), "png");
    // False when the file can't be written or the picture is empty.
    return writer.write(qt());
}

} // namespace ovra
