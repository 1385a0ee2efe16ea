/*
 * Decodes picture files or bytes into shared RGBA pixels, or into a plain RGB sample of a fixed
 * size. The declared size is checked before pixels are decoded, and large pictures are scaled down
 * by the reader itself, so the full-size image need not be handed back first. The decode functions
 * all finish in picture(), which fixes the pixel format and ties the pixels' lifetime to the image
 * that holds them. Failures come back as an empty optional, and no state is kept between calls.
 */
#include "platform/PictureDecoder.h"

#include "platform/Files.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra {

namespace {

constexpr int maxSide = 16384;

// Shared by the path and in-memory routes: checks the declared size against `largest`, asks for a
// reduced size when needed, then decodes. A `maxPixelSize` of 0 or less means no reduction.
std::optional<QImage> read(QImageReader& reader, int maxPixelSize, int largest = maxSide)
{
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > largest || size.height() > largest)
        return std::nullopt;
    // The reader's size is before orientation; a quarter turn swaps the sides, which doesn't change
    // the longer one.
    int longer = std::max(size.width(), size.height());
    if (maxPixelSize > 0 && longer > maxPixelSize) {
        double scale = double(maxPixelSize) / longer;
        // Rounds to the nearest pixel: 3000 × 2000 at 1000 gives 1000 × 667. For 10000 × 3 the
        // short side comes to 0, which the floor lifts to 1 so the picture still decodes.
        reader.setScaledSize(QSize(std::max(1, int(size.width() * scale + 0.5)), std::max(1, int(size.height() * scale + 0.5))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> read(const std::string& path, int maxPixelSize)
{
    QImageReader reader(QString::fromStdString(path));
    return read(reader, maxPixelSize);
}

// The bytes of a regular file of at most `largest` bytes; nothing for anything else. Opened without
// blocking, so a FIFO's open returns at once (and is then refused).
// A regular file's bytes, none for anything else, a missing file or one over `largest` bytes.
std::optional<std::string> regularFileBytes(const std::string& path, std::size_t largest)
{
    try {
        return files::readRegular(path, largest);
    } catch (const std::exception&) {
        // An exception turns into the same empty result as a refused file, so the caller has one
        // failure to test.
        return std::nullopt;
    }
}

std::optional<DecodedPicture> picture(std::optional<QImage> image)
{
    if (!image)
        return std::nullopt;
    // Consumers get one layout whatever the file held, as DecodedPicture promises premultiplied
    // RGBA.
    image->convertTo(QImage::Format_RGBA8888_Premultiplied);
    // The pixels stay in the image's own buffer; the picture shares it.
    auto holder = std::make_shared<const QImage>(std::move(*image));
    DecodedPicture picture;
    picture.width = holder->width();
    picture.height = holder->height();
    picture.bytesPerRow = int(holder->bytesPerLine());
    // The aliasing constructor points at the pixels but shares ownership of the QImage, so the
    // buffer lives as long as the last copy of `pixels`. constBits() avoids the deep copy that
    // bits() could make.
    picture.pixels = std::shared_ptr<const std::uint8_t>(holder, holder->constBits());
    return picture;
}

} // namespace

std::optional<DecodedPicture> PictureDecoder::decode(const std::string& path, int maxPixelSize)
{
    return picture(read(path, maxPixelSize));
}

std::optional<DecodedPicture> PictureDecoder::decodeBytes(std::string_view bytes, int maxPixelSize, int largestSide)
{
    // No copy is made: `bytes` must outlive the read, which ends before this function returns.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // With no format set, the reader works it out from the content, so other formats are turned
    // away before their size or pixels are asked for.
    QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg")
        return std::nullopt;
    // The caller can tighten the general side limit but not raise it.
    return picture(read(reader, maxPixelSize, std::min(largestSide, maxSide)));
}

std::optional<DecodedPicture> PictureDecoder::decodeUserFile(const std::string& path, int maxPixelSize, int largestSide,
                                                            std::size_t largestBytes)
{
    // Holds the file's bytes for the rest of the function, since the QByteArray below only points
    // into them.
    auto bytes = regularFileBytes(path, largestBytes);
    if (!bytes)
        return std::nullopt;
    QByteArray data = QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg")
        return std::nullopt;
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > largestSide ||
        size.height() > largestSide)
        return std::nullopt;
    int longer = std::max(size.width(), size.height());
    if (maxPixelSize > 0 && longer > maxPixelSize) {
        double scale = double(maxPixelSize) / longer;
        // Truncates where read() rounds: 3000 × 2000 at 1000 gives 666 rows here, not 667. There
        // is no floor of 1 either, so a picture thin enough to lose its short side is refused just
        // below.
        QSize scaled(int(size.width() * scale), int(size.height() * scale));
        if (scaled.isEmpty())
            return std::nullopt;
        // The JPEG reader decodes at the nearest larger eighth and scales the rest.
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return picture(std::move(image));
}

std::optional<std::string> PictureDecoder::rgbSample(const std::string& path, int width, int height)
{
    // Read at full size because the drawing below does the scaling, stretching without regard to
    // proportion.
    auto image = read(path, 0);
    if (!image || width <= 0 || height <= 0)
        return std::nullopt;
    QImage canvas(width, height, QImage::Format_RGB888);
    // The fill gives transparent parts their black, and a new QImage's pixels are uninitialised
    // until then.
    canvas.fill(Qt::black);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        painter.drawImage(QRect(0, 0, width, height), *image);
    }
    std::string rgb;
    rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    // Copied row by row because QImage pads scan lines to 4 bytes: at width 5 a line takes 16
    // bytes, of which 15 are pixels.
    for (int y = 0; y < height; ++y)
        rgb.append(reinterpret_cast<const char*>(canvas.constScanLine(y)), std::size_t(width) * 3);
    return rgb;
}

std::vector<std::string> PictureDecoder::userFileExtensions()
{
    std::vector<std::string> out;
    QMimeDatabase types;
    for (const QByteArray& name : QImageReader::supportedMimeTypes()) {
        if (name != "image/png" && name != "image/jpeg")
            continue;
        // Suffixes keep the order of the MIME database, and one listed twice is added once.
        // Without a reader for either type the list is empty.
        for (const QString& suffix : types.mimeTypeForName(QString::fromLatin1(name)).suffixes())
            if (std::find(out.begin(), out.end(), suffix.toStdString()) == out.end())
                out.push_back(suffix.toStdString());
    }
    return out;
}

} // namespace ovra
