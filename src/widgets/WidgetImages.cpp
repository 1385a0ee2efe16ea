/*
 * Supplies the pictures that widgets draw and turns a chosen file into the text a photo is stored
 * as. For drawing, image picks the source from the options, and the helpers decode it, reduce it
 * if needed and keep it in the shared cache, where a key prefix separates photos, shipped pictures
 * and custom backgrounds. For storing, photo decodes the file, then shrinks and encodes it at
 * smaller and smaller sides until the text fits. Both ways of shrinking end in averaged.
 */
#include "widgets/WidgetImages.h"

#include "platform/Base64.h"
#include "platform/Digest.h"
#include "platform/PictureDecoder.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "themes/WidgetOptions.h"
#include "ui/Image.h"

#include <algorithm>
#include <variant>
#include <vector>

namespace ovra {

namespace {

std::shared_ptr<const Image> toImage(const DecodedPicture& p)
{
    // The length follows the row stride, which may be more than four bytes a pixel.
    std::span<const std::uint8_t> bytes(p.pixels.get(), std::size_t(p.bytesPerRow) * std::size_t(p.height));
    auto image = Image::fromPremultipliedRGBA(p.width, p.height, bytes, std::size_t(p.bytesPerRow));
    return image ? std::make_shared<const Image>(std::move(*image)) : nullptr;
}

// The picture's area average at w × h pixels (no larger than the picture).
std::shared_ptr<const Image> averaged(const DecodedPicture& p, int w, int h)
{
    // Each target pixel averages its own block of source pixels. Reducing 5 columns to 2 gives
    // blocks of columns 0–1 and 2–4, with no gap or overlap. The channels are premultiplied, so
    // transparent pixels add no colour to the average.
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 4);
    const std::uint8_t* src = p.pixels.get();
    for (int y = 0; y < h; ++y) {
        // At least one row, and below one column, keeps the pixel count `n` from being zero.
        int y0 = y * p.height / h, y1 = std::max(y0 + 1, (y + 1) * p.height / h);
        for (int x = 0; x < w; ++x) {
            int x0 = x * p.width / w, x1 = std::max(x0 + 1, (x + 1) * p.width / w);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* row = src + std::size_t(sy) * std::size_t(p.bytesPerRow);
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += row[sx * 4 + c];
            }
            std::uint64_t n = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
            for (int c = 0; c < 4; ++c)
                out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] = std::uint8_t(sum[c] / n);
        }
    }
    auto image = Image::fromPremultipliedRGBA(w, h, out);
    return image ? std::make_shared<const Image>(std::move(*image)) : nullptr;
}

// An area average down to `side` pixels on the longer side; never enlarges.
std::shared_ptr<const Image> shrunk(const DecodedPicture& p, int side)
{
    int longer = std::max(p.width, p.height);
    if (longer <= side)
        return toImage(p);
    // 1040 × 520 at side 520 becomes 520 × 260. A very thin picture keeps at least one pixel: 2000
    // × 2 would otherwise get a height of 0.
    double scale = double(side) / longer;
    return averaged(p, std::max(1, int(p.width * scale)), std::max(1, int(p.height * scale)));
}

std::shared_ptr<const Image> cached(const std::string& key, const std::function<std::shared_ptr<const Image>()>& make)
{
    if (auto hit = WidgetImages::cache().get(key))
        return hit;
    // A failed make isn't stored, so the next call tries again.
    auto image = make();
    if (image)
        WidgetImages::cache().set(key, image);
    return image;
}

std::shared_ptr<const Image> storedPhoto(const std::string& text)
{
    // The length is tested first, so overlong text is neither scanned nor hashed.
    if (text.size() > WidgetImages::photoCharacters || !base64::isStrict(text))
        return nullptr;
    // The key holds a digest because the text itself can be 160000 characters long.
    return cached("photo:" + digest::sha256Hex(text), [&]() -> std::shared_ptr<const Image> {
        auto bytes = base64::decode(text);
        if (!bytes)
            return nullptr;
        auto picture = PictureDecoder::decodeBytes(*bytes, WidgetImages::photoPixels, WidgetImages::photoLargestSide);
        return picture ? toImage(*picture) : nullptr;
    });
}

std::shared_ptr<const Image> shipped(const std::string& name)
{
    return cached("b:" + name, [&]() -> std::shared_ptr<const Image> {
        ThemePicture picture = ThemeImages::bundled(name);
        return picture ? shrunk(*picture, WidgetImages::picturePixels) : nullptr;
    });
}

std::shared_ptr<const Image> themePicture(const OverlayTheme& theme)
{
    if (auto* named = std::get_if<ThemeBackground::Image>(&theme.background.kind))
        return shipped(named->name);
    // Custom backgrounds without a path share one cache entry. Background kinds other than these
    // two have no picture.
    if (auto* custom = std::get_if<ThemeBackground::Custom>(&theme.background.kind))
        return cached("c:" + custom->path.value_or("shared"), [&]() -> std::shared_ptr<const Image> {
            ThemePicture picture = ThemeImages::custom(custom->path);
            return picture ? shrunk(*picture, WidgetImages::picturePixels) : nullptr;
        });
    return nullptr;
}

} // namespace

std::optional<Image> WidgetImages::shrink(const Image& picture, double side)
{
    if (picture.isNull() || !(side > 0))
        return std::nullopt;
    int pw = picture.pixelWidth(), ph = picture.pixelHeight();
    // Capped at 1 so nothing is enlarged: 1280 × 960 at side 640 becomes 640 × 480.
    double scale = std::min(side / std::max(pw, ph), 1.0);
    int w = int(scale * pw), h = int(scale * ph);
    // Unlike shrunk, this gives up when a side falls below one pixel.
    if (w <= 0 || h <= 0)
        return std::nullopt;
    if (w == pw && h == ph)
        return Image(picture.qt(), 1);
    auto rgba = picture.premultipliedRGBA();
    DecodedPicture source;
    source.width = pw;
    source.height = ph;
    source.bytesPerRow = pw * 4;
    // This pointer owns nothing and only refers to `rgba`, which therefore has to live until
    // averaged returns.
    source.pixels = std::shared_ptr<const std::uint8_t>(std::shared_ptr<void>(), rgba.data());
    auto out = averaged(source, w, h);
    if (!out)
        return std::nullopt;
    return *out;
}

std::optional<std::string> WidgetImages::photo(const std::string& path)
{
    auto decoded = PictureDecoder::decodeUserFile(path, photoSides[0], photoFileSide, photoFileBytes);
    if (!decoded)
        return std::nullopt;
    auto picture = Image::sharing(std::make_shared<const DecodedPicture>(std::move(*decoded)));
    if (!picture)
        return std::nullopt;
    // Each try starts from the full picture, so losses from one size don't carry into the next.
    for (int side : photoSides) {
        auto shrunk = shrink(*picture, side);
        if (!shrunk)
            return std::nullopt;
        auto jpeg = shrunk->jpegData(photoQuality);
        if (jpeg.empty())
            return std::nullopt;
        std::string text = base64::encode(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
        // Base64 takes four characters for three bytes, so a JPEG of up to 120000 bytes fits.
        if (text.size() <= photoCharacters)
            return text;
    }
    return std::nullopt;
}

CostCache<Image>& WidgetImages::cache()
{
    // Created on first use. A 1024 × 1024 photo costs 4 MiB, so sixteen of them fill the cache.
    static CostCache<Image> images(64, [](const Image& i) { return std::size_t(i.pixelWidth()) * std::size_t(i.pixelHeight()) * 4; });
    return images;
}

std::shared_ptr<const Image> WidgetImages::image(const std::optional<WidgetOptions>& options, const OverlayTheme& theme)
{
    if (!options)
        return nullptr;
    if (options->photo)
        return storedPhoto(*options->photo);
    if (!options->image)
        return nullptr;
    if (*options->image == "theme")
        return themePicture(theme);
    // Only listed names go on to the bundled pictures; other names give nothing.
    const auto& names = WidgetOptions::images();
    if (std::find(names.begin(), names.end(), *options->image) == names.end())
        return nullptr;
    return shipped(*options->image);
}

} // namespace ovra
