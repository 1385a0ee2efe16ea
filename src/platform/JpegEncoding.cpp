/*
 * Compresses four-byte pixels in memory to JPEG with libjpeg. encode checks the sizes and owns the
 * Writer, while compress makes the calls that can fail, in the order libjpeg needs. The finished
 * bytes are copied from libjpeg's buffer into a string before the Writer goes.
 */
#include "platform/JpegEncoding.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace ovra::JpegEncoding {

namespace {

// libjpeg reports errors by jumping back to the last setjmp, in a frame of its own below with
// nothing to destroy.
struct Writer {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf failed;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;

    Writer()
    {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = [](j_common_ptr common) { std::longjmp(static_cast<Writer*>(common->client_data)->failed, 1); };
        errors.output_message = [](j_common_ptr) {};
        info.client_data = this;
        jpeg_create_compress(&info);
    }
    ~Writer()
    {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
};

bool compress(Writer& w, const std::uint8_t* pixels, int width, int height, std::size_t stride, ByteOrder order,
              int quality)
{
    // An error in a libjpeg call below comes back here with 1, so it ends as a plain false.
    if (setjmp(w.failed))
        return false;
    // Given a null buffer, libjpeg allocates one with malloc, hence the free in the destructor.
    // The pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&w.info, &w.buffer, &w.size);
    w.info.image_width = JDIMENSION(width);
    w.info.image_height = JDIMENSION(height);
    w.info.input_components = 4;
    w.info.in_color_space = order == ByteOrder::RGBX ? JCS_EXT_RGBX : JCS_EXT_BGRX;
    // This picks the file's colour space from in_color_space, so it must come after that is set,
    // and before the quality and DCT choices, which it would reset.
    jpeg_set_defaults(&w.info);
    jpeg_set_quality(&w.info, quality, TRUE);
    w.info.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&w.info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row.
    while (w.info.next_scanline < w.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * w.info.next_scanline);
        jpeg_write_scanlines(&w.info, &row, 1);
    }
    jpeg_finish_compress(&w.info);
    return true;
}

} // namespace

std::optional<std::string> encode(const std::uint8_t* pixels, int width, int height, std::size_t stride, ByteOrder order,
                                  int quality)
{
    // JPEG's sides are 16-bit.
    if (!pixels || width <= 0 || height <= 0 || width > 65500 || height > 65500 || stride < std::size_t(width) * 4)
        return std::nullopt;
    Writer w;
    if (!compress(w, pixels, width, height, stride, order, std::clamp(quality, 0, 100)) || !w.buffer)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(w.buffer), w.size);
}

} // namespace ovra::JpegEncoding
