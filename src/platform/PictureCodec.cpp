/*
 * Tests whether bytes decode as a picture, and turns a picture file into JPEG bytes in memory.
 * Both functions keep no state and use Qt's QImageReader, comparing the declared size with the
 * side limit before asking for pixels. The JPEG path shrinks while reading, then drops the alpha
 * and encodes.
 */
#include "platform/PictureCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace ovra::PictureCodec {

namespace {
// Pictures larger than this are refused before they are decoded.
constexpr int maxDecodedSide = 16384;
} // namespace

bool opensAsPicture(std::string_view bytes)
{
    // Wraps the caller's bytes without copying them, so they must stay alive until the read below
    // is done.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size = reader.size();
    if (!reader.canRead() || size.width() > maxDecodedSide || size.height() > maxDecodedSide)
        return false;
    QImage image = reader.read();
    return !image.isNull();
}

std::optional<std::string> jpegOfFile(const std::string& path, int maxSide, double quality)
{
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid() || size.width() > maxDecodedSide || size.height() > maxDecodedSide)
        return std::nullopt;
    // Capped at 1 so small pictures are never enlarged: 4000 × 3000 with maxSide 1000 gives 0.25,
    // so 1000 × 750. The floor of 1 keeps a very thin picture from losing a side.
    double scale = std::min(1.0, double(maxSide) / std::max(size.width(), size.height()));
    QSize target(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Rounds to a whole number: 0.85 becomes 85.
    writer.setQuality(std::clamp(int(quality * 100 + 0.5), 0, 100));
    if (!writer.write(image))
        return std::nullopt;
    return std::string(out.constData(), std::size_t(out.size()));
}

} // namespace ovra::PictureCodec
