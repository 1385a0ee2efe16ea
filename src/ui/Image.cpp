#include "ui/Image.h"

#include "ui/QtBridge.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace ovra {

namespace {

const QImage& nullImage()
{
    static const QImage image;
    return image;
}

std::optional<Image> read(QImageReader& reader, std::optional<int> maxPixelSize)
{
    reader.setAutoTransform(true);
    QSize size = reader.size();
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
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QByteArray format = reader.format();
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

Image Image::frame(const QImage& pixels, FrameAlpha alpha, double scale)
{
    bool bgra = pixels.format() == QImage::Format_ARGB32_Premultiplied || pixels.format() == QImage::Format_RGB32;
    Image out(bgra ? pixels : pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied), scale);
    out.frame_ = true;
    out.opaque_ = alpha == FrameAlpha::Opaque;
    return out;
}

bool Image::isNull() const { return !image_ || image_->isNull(); }
int Image::pixelWidth() const { return image_ ? image_->width() : 0; }
int Image::pixelHeight() const { return image_ ? image_->height() : 0; }
Size Image::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }
const QImage& Image::qt() const { return image_ ? *image_ : nullImage(); }
bool operator==(const Image& a, const Image& b)
{
    if (a.scale_ != b.scale_)
        return false;
    if (a.image_ == b.image_ || a.cacheKey() == b.cacheKey())
        return true;
    return a.image_ && b.image_ && *a.image_ == *b.image_;
}

std::uintptr_t Image::cacheKey() const { return image_ ? std::uintptr_t(image_->cacheKey()) : 0; }

Color Image::pixel(int x, int y) const
{
    if (isNull() || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return {};
    QColor c = image_->pixelColor(x, y); // straight alpha
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

Image Image::tinted(Color color) const
{
    if (isNull())
        return *this;
    QImage out = image_->copy();
    QPainter p(&out);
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
    writer.write(qt());
    return {data.begin(), data.end()};
}

bool Image::writePng(const std::string& path) const
{
    QImageWriter writer(QString::fromStdString(path), "png");
    return writer.write(qt());
}

} // namespace ovra
