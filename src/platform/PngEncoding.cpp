#include "platform/PngEncoding.h"

#include <png.h>

#include <csetjmp>

namespace ovra::PngEncoding {

namespace {

void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flush(png_structp) {}

// libpng reports failures by jumping back here: nothing with a destructor lives in this frame.
bool write(std::string* out, const std::uint8_t* pixels, int width, int height, int stride, bool alpha)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, append, flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    if (!alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + std::size_t(y) * std::size_t(stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<std::string> encode(const std::uint8_t* pixels, int width, int height, int stride, bool alpha)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return std::nullopt;
    std::string out;
    if (!write(&out, pixels, width, height, stride, alpha))
        return std::nullopt;
    return out;
}

} // namespace ovra::PngEncoding
