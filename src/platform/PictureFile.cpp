/*
 * Wraps the caller's pixels in a QImage without copying and saves them; a path ending in
 * lower-case ".jpg" first goes through RGB888, which has no alpha.
 */
#include "platform/PictureFile.h"

#include <QImage>
#include <QImageWriter>

namespace ovra {

bool PictureFile::write(const std::string& path, const std::uint8_t* rgba, int width, int height, int quality)
{
    QImage image(rgba, width, height, width * 4, QImage::Format_RGBA8888);
    QImageWriter writer(QString::fromStdString(path));
    writer.setQuality(quality);
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0)
        return writer.write(image.convertToFormat(QImage::Format_RGB888));
    return writer.write(image);
}

} // namespace ovra
