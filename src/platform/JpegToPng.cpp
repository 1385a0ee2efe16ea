/*
 * Turns a JPEG into a PNG one row at a time. start reads the header and sets up RGB output,
 * convert checks the size before the encoder begins, and readRow then supplies rows on demand. The
 * same Reader carries the decoder's state through all of these.
 */
#include "platform/JpegToPng.h"

#include "platform/PngEncoding.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace ovra::JpegToPng {

namespace {

// libjpeg reports errors by jumping back to the last setjmp, always in a frame of its own below
// with nothing to destroy.
struct Reader {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf failed;

    Reader()
    {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<Reader*>(common->client_data)->failed, 1); };
        errors.output_message = [](j_common_ptr) {};  // warnings (a truncated file) are not failures
        info.client_data = this;
        jpeg_create_decompress(&info);
    }
    ~Reader() { jpeg_destroy_decompress(&info); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

bool start(Reader& r, std::string_view bytes)
{
    // A jump target is valid only while the function that set it is running, so start and readRow
    // each set their own.
    if (setjmp(r.failed))
        return false;
    // libjpeg keeps a pointer to these bytes, so they must stay in place until the last row is
    // read.
    jpeg_mem_src(&r.info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&r.info, TRUE) != JPEG_HEADER_OK)
        return false;
    J_COLOR_SPACE space = r.info.jpeg_color_space;
    if (space != JCS_YCbCr && space != JCS_GRAYSCALE && space != JCS_RGB)
        return false;
    // Reading the header sets a default here, so the choice comes after it and before
    // decompression starts. Grey pictures are widened to three components too.
    r.info.out_color_space = JCS_RGB;
    return jpeg_start_decompress(&r.info) && r.info.output_components == 3;
}

bool readRow(Reader& r, unsigned char* out)
{
    if (setjmp(r.failed))
        return false;
    JSAMPROW rows[1] = {out};
    return jpeg_read_scanlines(&r.info, rows, 1) == 1;
}

} // namespace

std::optional<Stored> convert(std::string_view jpeg, int maxSide)
{
    Reader reader;
    if (!start(reader, jpeg))
        return std::nullopt;
    int width = int(reader.info.output_width), height = int(reader.info.output_height);
    if (width <= 0 || height <= 0 || std::max(width, height) > maxSide)
        return std::nullopt;
    // libjpeg gives rows only from the top down, so the row number goes unused and the rows must
    // be asked for in order.
    auto png = PngEncoding::encodeRows(width, height, false, [&](int, std::uint8_t* out) { return readRow(reader, out); });
    if (!png)
        return std::nullopt;
    return Stored{std::move(*png), width, height};
}

} // namespace ovra::JpegToPng
