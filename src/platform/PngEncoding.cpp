#include "platform/PngEncoding.h"

#include "platform/WorkerPool.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace ovra::PngEncoding {

namespace {

// Filtered bytes per band: big enough that a band's fresh dictionary costs little, small enough
// that the workers start while the first rows are still read.
constexpr std::size_t bandBytes = 256 * 1024;

struct Band {
    std::vector<std::uint8_t> filtered;  // rows, each its filter byte then the differences
    std::string packed;                  // raw deflate data, ending byte-aligned
    uLong adler = 1;                     // of `filtered`
};

// The bands of one picture, shared with the workers that compress them.
struct Bands {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Band> bands;
    std::deque<int> waiting;  // read, not yet taken
    std::vector<std::vector<std::uint8_t>> spare;  // buffers of compressed bands, for the next ones
    int compressed = 0;
    bool failed = false;

    // Compresses one waiting band on this thread, if any waits.
    void compressOne()
    {
        int index;
        {
            std::lock_guard lock(mutex);
            if (waiting.empty())
                return;
            index = waiting.front();
            waiting.pop_front();
        }
        Band& band = bands[std::size_t(index)];
        bool last = index + 1 == int(bands.size());
        bool ok = compress(band, last);
        {
            std::lock_guard lock(mutex);
            failed = failed || !ok;
            spare.push_back(std::move(band.filtered));
            ++compressed;
        }
        changed.notify_all();
    }

    static bool compress(Band& band, bool last)
    {
        band.adler = adler32(1, band.filtered.data(), uInt(band.filtered.size()));
        z_stream z{};
        if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
            return false;
        // One scratch buffer per thread: fresh memory costs a page fault per page.
        thread_local std::vector<std::uint8_t> scratch;
        scratch.resize(std::max<std::size_t>(scratch.size(), deflateBound(&z, uLong(band.filtered.size())) + 16));
        z.next_in = band.filtered.data();
        z.avail_in = uInt(band.filtered.size());
        z.next_out = scratch.data();
        z.avail_out = uInt(scratch.size());
        // A band before the last ends on a byte boundary without closing the stream, so the bands'
        // data joins into one.
        int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        bool ok = last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
        band.packed.assign(reinterpret_cast<const char*>(scratch.data()), z.total_out);
        deflateEnd(&z);
        return ok;
    }
};

void put32(std::string& out, std::uint32_t v)
{
    char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

// A chunk whose data is the concatenation of `parts`.
void chunk(std::string& out, const char* type, std::initializer_list<std::string_view> parts)
{
    std::size_t length = 0;
    for (auto p : parts)
        length += p.size();
    put32(out, std::uint32_t(length));
    out.append(type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    for (auto p : parts) {
        out.append(p);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(p.data()), uInt(p.size()));
    }
    put32(out, std::uint32_t(crc));
}

} // namespace

std::optional<std::string> encodeRows(int width, int height, bool alpha, const RowSource& row)
{
    const int channels = alpha ? 4 : 3;
    if (width <= 0 || height <= 0 || width > (1 << 24) / channels || !row)
        return std::nullopt;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels) + 1;
    const int rowsPerBand = int(std::clamp<std::size_t>(bandBytes / rowBytes, 1, std::size_t(height)));
    const int bandCount = (height + rowsPerBand - 1) / rowsPerBand;

    auto shared = std::make_shared<Bands>();
    shared->bands.resize(std::size_t(bandCount));
    WorkerPool& pool = WorkerPool::shared();
    // Bands read ahead of the workers wait in memory; past this many the reader compresses too.
    const std::size_t ahead = std::size_t(pool.size()) + 1;
    bool readFailed = false;
    for (int b = 0; b < bandCount && !readFailed; ++b) {
        int first = b * rowsPerBand, rows = std::min(rowsPerBand, height - first);
        std::vector<std::uint8_t> filtered;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->spare.empty()) {
                filtered = std::move(shared->spare.back());
                shared->spare.pop_back();
            }
        }
        filtered.resize(rowBytes * std::size_t(rows));
        for (int r = 0; r < rows; ++r) {
            std::uint8_t* line = filtered.data() + rowBytes * std::size_t(r);
            line[0] = 1;  // Sub: each byte less the same channel of the pixel before
            if (!row(first + r, line + 1)) {
                readFailed = true;
                break;
            }
            for (std::size_t i = rowBytes - 1; i > std::size_t(channels); --i)
                line[i] = std::uint8_t(line[i] - line[i - std::size_t(channels)]);
        }
        if (readFailed)
            break;
        bool help;
        {
            std::lock_guard lock(shared->mutex);
            shared->bands[std::size_t(b)].filtered = std::move(filtered);
            shared->waiting.push_back(b);
            help = shared->waiting.size() > ahead;
        }
        if (help)
            shared->compressOne();
        else
            pool.run([shared] { shared->compressOne(); });
    }
    {
        std::unique_lock lock(shared->mutex);
        if (readFailed) {
            // Bands already queued are dropped; workers find nothing left to take.
            shared->waiting.clear();
            return std::nullopt;
        }
    }
    // What the workers haven't taken yet is compressed here, then their bands awaited.
    for (;;) {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->waiting.empty())
                break;
        }
        shared->compressOne();
    }
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->compressed == bandCount; });
    if (shared->failed)
        return std::nullopt;

    std::size_t total = 8 + 25 + 12;
    for (const Band& band : shared->bands)
        total += band.packed.size() + 12;
    std::string out;
    out.reserve(total + 2 + 4);
    out.append("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, std::uint32_t(width));
    put32(header, std::uint32_t(height));
    header += char(8);                // bits per channel
    header += char(alpha ? 6 : 2);    // RGBA or RGB
    header.append(3, '\0');           // deflate, adaptive filters, not interlaced
    chunk(out, "IHDR", {header});
    uLong adler = 1;
    for (int b = 0; b < bandCount; ++b) {
        const Band& band = shared->bands[std::size_t(b)];
        adler = adler32_combine(adler, band.adler, z_off_t(rowBytes * std::size_t(std::min(rowsPerBand, height - b * rowsPerBand))));
        std::string_view data = band.packed;
        if (b == 0 && b + 1 == bandCount) {
            std::string trailer;
            put32(trailer, std::uint32_t(adler));
            chunk(out, "IDAT", {std::string_view("\x78\x01", 2), data, trailer});
        } else if (b == 0) {
            chunk(out, "IDAT", {std::string_view("\x78\x01", 2), data});  // zlib, fastest level
        } else if (b + 1 == bandCount) {
            std::string trailer;
            put32(trailer, std::uint32_t(adler));
            chunk(out, "IDAT", {data, trailer});
        } else {
            chunk(out, "IDAT", {data});
        }
    }
    chunk(out, "IEND", {});
    return out;
}

std::optional<std::string> encode(const std::uint8_t* pixels, int width, int height, int stride, bool alpha)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return std::nullopt;
    return encodeRows(width, height, alpha, [&](int y, std::uint8_t* out) {
        const std::uint8_t* in = pixels + std::size_t(y) * std::size_t(stride);
        if (alpha) {
            std::memcpy(out, in, std::size_t(width) * 4);
        } else {
            for (int x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        }
        return true;
    });
}

} // namespace ovra::PngEncoding
