#include "ui/PixelBlend.h"

#include "platform/WorkerPool.h"
#include "ui/QtBridge.h"

#include <QImage>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>

#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#define OVRA_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovra {

namespace {

// Areas this large are shared out on the worker pool; below, waking workers costs more than it saves.
constexpr std::int64_t parallelPixels = 512 * 1024;

// Every channel × a/255, rounded as QPainter rounds.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint64_t t = ((std::uint64_t(x) | (std::uint64_t(x) << 24)) & 0x00ff00ff00ff00ffull) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffull) + 0x0080008000800080ull) >> 8;
    t &= 0x00ff00ff00ff00ffull;
    return std::uint32_t(t) | std::uint32_t(t >> 24);
}

inline std::uint32_t over(std::uint32_t s, std::uint32_t d)
{
    if (s >= 0xff000000u)
        return s;
    return s == 0 ? d : s + byteMul(d, 255 - (s >> 24));
}

#if defined(__SSE2__)
// Four pixels × per-pixel factors (each 32-bit lane holds its factor in both 16-bit halves).
inline __m128i byteMul4(__m128i v, __m128i a)
{
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi32(a, a));
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi32(a, a));
    lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), half), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), half), 8);
    return _mm_packus_epi16(lo, hi);
}

// Premultiplied source-over of four pixels.
inline void over4(std::uint32_t* d, __m128i sv)
{
    const __m128i amask = _mm_set1_epi32(int(0xff000000u)), ff = _mm_set1_epi32(0xff);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sv, amask), amask)) == 0xffff) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), sv);
        return;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, _mm_setzero_si128())) == 0xffff)
        return;
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    __m128i ia = _mm_xor_si128(_mm_srli_epi32(sv, 24), ff);
    ia = _mm_or_si128(ia, _mm_slli_epi32(ia, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_add_epi8(sv, byteMul4(dv, ia)));
}
#endif

#if defined(OVRA_AVX2)
#define OVRA_TARGET_AVX2 __attribute__((target("avx2")))

// The first n (0…8) lanes.
OVRA_TARGET_AVX2 inline __m256i firstLanes(int n)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

OVRA_TARGET_AVX2 inline __m256i byteMul8(__m256i v, __m256i a)
{
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(0x80);
    __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_unpacklo_epi32(a, a));
    __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), _mm256_unpackhi_epi32(a, a));
    lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), half), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), half), 8);
    return _mm256_packus_epi16(lo, hi);
}

// Premultiplied source-over of eight pixels sv onto dv.
OVRA_TARGET_AVX2 inline __m256i blend8(__m256i sv, __m256i dv)
{
    __m256i ia = _mm256_xor_si256(_mm256_srli_epi32(sv, 24), _mm256_set1_epi32(0xff));
    ia = _mm256_or_si256(ia, _mm256_slli_epi32(ia, 16));
    return _mm256_add_epi8(sv, byteMul8(dv, ia));
}

OVRA_TARGET_AVX2 inline void over8(std::uint32_t* d, __m256i sv)
{
    const __m256i amask = _mm256_set1_epi32(int(0xff000000u));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(sv, amask), amask)) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sv);
        return;
    }
    if (_mm256_testz_si256(sv, sv))
        return;
    __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), blend8(sv, dv));
}

// A row eight at a time, the last few pixels through masked loads and stores (short rows, such as a
// rounded corner's, are mostly their ends).
OVRA_TARGET_AVX2 void blendRow8(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t ca, std::uint32_t force)
{
    const __m256i forced = _mm256_set1_epi32(int(force)), factor = _mm256_set1_epi32(int(ca | ca << 16));
    int i = 0;
    if (ca >= 255) {
        for (; i + 8 <= n; i += 8)
            over8(d + i, _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), forced));
    } else {
        // Clear pixels stay clear when faded, and none is opaque after: clear ones are skipped
        // before the fading, the rest blended.
        for (; i + 8 <= n; i += 8) {
            __m256i sv = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), forced);
            if (_mm256_testz_si256(sv, sv))
                continue;
            auto* di = reinterpret_cast<__m256i*>(d + i);
            _mm256_storeu_si256(di, blend8(byteMul8(sv, factor), _mm256_loadu_si256(di)));
        }
    }
    if (i == n)
        return;
    const __m256i lanes = firstLanes(n - i);
    auto* di = reinterpret_cast<int*>(d + i);
    __m256i sv = _mm256_or_si256(_mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), lanes), forced);
    if (_mm256_testz_si256(sv, sv))
        return;
    if (ca < 255)
        sv = byteMul8(sv, factor);
    // s + d × (255 − s's alpha) is s where s is opaque and d where it is clear.
    _mm256_maskstore_epi32(di, lanes, blend8(sv, _mm256_maskload_epi32(di, lanes)));
}

// Eight source pixels, faded by ca (0…255, factor holding it in both halves of each lane), over
// eight pixels of `under`.
OVRA_TARGET_AVX2 inline __m256i onto8(__m256i sv, __m256i under, std::uint32_t ca, __m256i factor)
{
    const __m256i amask = _mm256_set1_epi32(int(0xff000000u));
    if (_mm256_testz_si256(sv, sv))
        return under;
    if (ca < 255) // none is opaque once faded
        return blend8(byteMul8(sv, factor), under);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(sv, amask), amask)) == -1)
        return sv;
    return blend8(sv, under);
}

// n pixels of s faded by ca and drawn over `below` into d, which is not read: the row a fill of
// `below` followed by blendRow8 writes, in one pass.
OVRA_TARGET_AVX2 void blendOntoRow8(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t ca,
                                    std::uint32_t force, std::uint32_t below)
{
    const __m256i forced = _mm256_set1_epi32(int(force)), factor = _mm256_set1_epi32(int(ca | ca << 16));
    const __m256i under = _mm256_set1_epi32(int(below));
    int i = 0;
    if (ca < 255) {
        // Opaque pixels all take one alpha when faded, so what shows of `below` under them is one
        // value: eight such pixels are faded and that value added.
        const __m256i amask = _mm256_set1_epi32(int(0xff000000u));
        const std::uint32_t inverse = 255 - (byteMul(0xff000000u, ca) >> 24);
        const __m256i showing = _mm256_set1_epi32(int(byteMul(below, inverse)));
        for (; i + 8 <= n; i += 8) {
            __m256i sv = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), forced);
            __m256i out = _mm256_testc_si256(sv, amask) ? _mm256_add_epi8(byteMul8(sv, factor), showing)
                                                        : onto8(sv, under, ca, factor);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
        }
    }
    for (; i + 8 <= n; i += 8) {
        __m256i sv = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), forced);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), onto8(sv, under, ca, factor));
    }
    if (i == n)
        return;
    const __m256i lanes = firstLanes(n - i);
    __m256i sv = _mm256_or_si256(_mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), lanes), forced);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), lanes, onto8(sv, under, ca, factor));
}

OVRA_TARGET_AVX2 int blendMaskedRow8(std::uint32_t* d, const std::uint32_t* s, const std::uint8_t* m, int n,
                                     std::uint32_t a256, std::uint32_t force)
{
    const __m256i forced = _mm256_set1_epi32(int(force)), scale = _mm256_set1_epi32(int(a256));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t cover;
        std::memcpy(&cover, m + i, 8);
        if (cover == 0)
            continue;
        __m256i sv = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), forced);
        if (cover == ~std::uint64_t(0) && a256 >= 256) {
            over8(d + i, sv);
            continue;
        }
        __m256i k = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + i)));
        k = _mm256_srli_epi32(_mm256_mullo_epi16(k, scale), 8);
        k = _mm256_or_si256(k, _mm256_slli_epi32(k, 16));
        over8(d + i, byteMul8(sv, k));
    }
    return i;
}

const bool hasAvx2 = __builtin_cpu_supports("avx2");
std::atomic<bool> avx2Allowed{true};

inline bool useAvx2() { return hasAvx2 && avx2Allowed.load(std::memory_order_relaxed); }
#endif

// One row: d = s (faded by ca, 0…255) over d; `opaque` sources (RGB32) have no alpha of their own.
void blendRow(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t ca, bool opaque)
{
    if (opaque && ca >= 255) {
        std::memcpy(d, s, std::size_t(n) * 4);
        return;
    }
    const std::uint32_t force = opaque ? 0xff000000u : 0;
    int i = 0;
#if defined(OVRA_AVX2)
    if (useAvx2()) {
        blendRow8(d, s, n, ca, force);
        return;
    }
#endif
#if defined(__SSE2__)
    const __m128i forced = _mm_set1_epi32(int(force)), factor = _mm_set1_epi32(int(ca | ca << 16));
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), forced);
        over4(d + i, ca >= 255 ? sv : byteMul4(sv, factor));
    }
#endif
    for (; i < n; ++i) {
        std::uint32_t p = s[i] | force;
        d[i] = over(ca >= 255 ? p : byteMul(p, ca), d[i]);
    }
}

// d = s (faded by ca) over pixels that all hold `below`; d is only written.
void blendOntoRow(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t ca, bool opaque, std::uint32_t below)
{
#if defined(OVRA_AVX2)
    if (useAvx2()) {
        blendOntoRow8(d, s, n, ca, opaque ? 0xff000000u : 0, below);
        return;
    }
#endif
    std::fill_n(d, n, below);
    blendRow(d, s, n, ca, opaque);
}

// One row weighted by coverage: a256 is QPainter's opacity (0…256).
void blendMaskedRow(std::uint32_t* d, const std::uint32_t* s, const std::uint8_t* m, int n, std::uint32_t a256,
                    bool opaque)
{
    const std::uint32_t force = opaque ? 0xff000000u : 0;
    int i = 0;
#if defined(OVRA_AVX2)
    if (useAvx2())
        i = blendMaskedRow8(d, s, m, n, a256, force);
#endif
#if defined(__SSE2__)
    const __m128i forced = _mm_set1_epi32(int(force)), zero = _mm_setzero_si128();
    const __m128i scale = _mm_set1_epi16(std::int16_t(a256));
    for (; i + 4 <= n; i += 4) {
        std::uint32_t cover;
        std::memcpy(&cover, m + i, 4);
        if (cover == 0)
            continue;
        __m128i sv = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), forced);
        if (cover == 0xffffffffu && a256 >= 256) {
            over4(d + i, sv);
            continue;
        }
        // (coverage × opacity) >> 8 per pixel, spread over both halves of its lane.
        __m128i k = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(cover)), zero);
        k = _mm_srli_epi16(_mm_mullo_epi16(k, scale), 8);
        k = _mm_unpacklo_epi16(k, k);
        over4(d + i, byteMul4(sv, k));
    }
#endif
    for (; i < n; ++i) {
        if (!m[i])
            continue;
        std::uint32_t k = (std::uint32_t(m[i]) * a256) >> 8;
        d[i] = over(byteMul(s[i] | force, k), d[i]);
    }
}

// Source row y's pixels, from x on.
class SourceRows {
public:
    explicit SourceRows(const QImage& image) : bits_(image.constBits()), stride_(image.bytesPerLine()) {}
    const std::uint32_t* at(int x, int y) const
    {
        return reinterpret_cast<const std::uint32_t*>(bits_ + y * stride_) + x;
    }

private:
    const uchar* bits_;
    qsizetype stride_;
};

template <class Row>
void forRects(QImage& target, const QImage& source, const QPoint& at, const QRegion& clip, const Row& row)
{
    QRegion area = clip & target.rect() & QRect(at, source.size());
    std::int64_t pixels = 0;
    for (const QRect& r : area)
        pixels += std::int64_t(r.width()) * r.height();
    uchar* const bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    for (const QRect& r : area) {
        auto rows = [&](int begin, int end) {
            for (int y = r.top() + begin; y < r.top() + end; ++y)
                row(reinterpret_cast<std::uint32_t*>(bits + y * stride) + r.left(), y - at.y(), r.left() - at.x(),
                    r.width());
        };
        if (pixels >= parallelPixels)
            WorkerPool::shared().parallelFor(r.height(), rows);
        else
            rows(0, r.height());
    }
}

} // namespace

int blendAlpha(double opacity) { return int(std::lround(std::clamp(opacity, 0.0, 1.0) * 256)); }

void blendImage(QImage& target, const QImage& source, const QPoint& at, const QRegion& clip, double opacity)
{
    const std::uint32_t ca = (255u * std::uint32_t(blendAlpha(opacity))) >> 8;
    if (ca == 0)
        return;
    const bool opaque = source.format() == QImage::Format_RGB32;
    const SourceRows rows(source);
    forRects(target, source, at, clip, [&](std::uint32_t* d, int sy, int sx, int n) {
        blendRow(d, rows.at(sx, sy), n, ca, opaque);
    });
}

void blendImageOnto(QImage& target, const QImage& source, const QPoint& at, const QRegion& clip, double opacity,
                    std::uint32_t below)
{
    const std::uint32_t ca = (255u * std::uint32_t(blendAlpha(opacity))) >> 8;
    const bool opaque = source.format() == QImage::Format_RGB32;
    const SourceRows rows(source);
    forRects(target, source, at, clip, [&](std::uint32_t* d, int sy, int sx, int n) {
        const std::uint32_t* s = rows.at(sx, sy);
        // Opaque, or drawn whole over transparency: a copy.
        if (ca >= 255 && (opaque || below == 0)) {
            std::memcpy(d, s, std::size_t(n) * 4);
            return;
        }
        if (ca > 0)
            blendOntoRow(d, s, n, ca, opaque, below);
        else
            std::fill_n(d, n, below);
    });
}

namespace {

// Fills larger than half the last-level cache are written past the caches (streaming stores): they
// would push out most of what the frame reads anyway, and a line written whole is not read in
// first. Smaller ones are written through the cache, where the blits and the presentation that read
// them next find them (a whole frame on a machine whose cache holds one: there plain stores write it
// twice as fast and leave it to be read twice as fast). Without a known cache size, as for one of
// 4 MB.
std::int64_t cacheStreamedBytes()
{
    static const std::int64_t bytes = [] {
        const long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
        return cache > 0 ? std::max<std::int64_t>(cache / 2, 1024 * 1024) : 2 * 1024 * 1024;
    }();
    return bytes;
}

std::atomic<std::int64_t> streamedBytesSet{0};

std::int64_t streamedBytes()
{
    const std::int64_t set = streamedBytesSet.load(std::memory_order_relaxed);
    return set > 0 ? set : cacheStreamedBytes();
}

#if defined(OVRA_AVX2)
// Four stores a turn: the loop's own steps cost as much as the stores otherwise. The last few
// pixels through one masked store.
OVRA_TARGET_AVX2 void fillRow8(std::uint32_t* d, int n, std::uint32_t pixel)
{
    const __m256i v = _mm256_set1_epi32(int(pixel));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 8), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 16), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 24), v);
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), v);
    if (i < n)
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), firstLanes(n - i), v);
}

// The same past the caches, from the first pixel on a 32-byte boundary (those before it and the
// last few through masked stores); eight stores a turn.
OVRA_TARGET_AVX2 void streamRow8(std::uint32_t* d, int n, std::uint32_t pixel)
{
    const __m256i v = _mm256_set1_epi32(int(pixel));
    const int head = std::min(n, int((32 - (reinterpret_cast<std::uintptr_t>(d) & 31)) & 31) / 4);
    if (head > 0) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d), firstLanes(head), v);
        d += head;
        n -= head;
    }
    int i = 0;
    for (; i + 64 <= n; i += 64)
        for (int k = 0; k < 64; k += 8)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i + k), v);
    for (; i + 8 <= n; i += 8)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i), v);
    if (i < n)
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), firstLanes(n - i), v);
}
#endif

void fillRow(std::uint32_t* d, int n, std::uint32_t pixel, bool streamed)
{
#if defined(OVRA_AVX2)
    if (useAvx2()) {
        if (streamed)
            streamRow8(d, n, pixel);
        else
            fillRow8(d, n, pixel);
        return;
    }
#endif
#if defined(__SSE2__)
    if (streamed) {
        for (; n > 0 && (reinterpret_cast<std::uintptr_t>(d) & 15) != 0; --n)
            *d++ = pixel;
        const __m128i v = _mm_set1_epi32(int(pixel));
        for (; n >= 4; n -= 4, d += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
        std::fill_n(d, n, pixel);
        return;
    }
#endif
    if (pixel == 0) {
        std::memset(d, 0, std::size_t(n) * 4);
        return;
    }
    std::fill_n(d, n, pixel);
}

// Orders the streaming stores before whatever reads the pixels next.
void endStreaming()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace

void fillPixels(QImage& target, const QRegion& region, std::uint32_t pixel)
{
    uchar* bits = target.bits();
    const qsizetype line = target.bytesPerLine();
    const QRegion within = region & target.rect();
    std::int64_t area = 0;
    for (const QRect& r : within)
        area += std::int64_t(r.width()) * r.height();
    const bool streamed = area * 4 >= streamedBytes();
    // Rows [begin, end) of the region's box; a large region's rows are shared out on the worker pool
    // (one core alone does not write as fast as memory takes it).
    const QRect box = within.boundingRect();
    auto rows = [&](int begin, int end) {
        const int top = box.top() + begin, bottom = box.top() + end;
        for (const QRect& r : within)
            for (int y = std::max(r.top(), top); y < std::min(r.bottom() + 1, bottom); ++y)
                fillRow(reinterpret_cast<std::uint32_t*>(bits + y * line) + r.left(), r.width(), pixel, streamed);
        if (streamed)
            endStreaming();
    };
    if (area >= parallelPixels)
        WorkerPool::shared().parallelFor(box.height(), rows);
    else
        rows(0, box.height());
}

bool setWideLoops(bool allowed)
{
#if defined(OVRA_AVX2)
    return avx2Allowed.exchange(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
    return true;
#endif
}

std::int64_t setStreamedFillBytes(std::int64_t bytes)
{
    const std::int64_t before = streamedBytes();
    streamedBytesSet.store(std::max<std::int64_t>(bytes, 0), std::memory_order_relaxed);
    return before;
}

void clearPixels(QImage& image)
{
    const auto bytes = std::size_t(image.sizeInBytes());
    if (std::int64_t(bytes) < streamedBytes() || image.depth() != 32) {
        std::memset(image.bits(), 0, bytes);
        return;
    }
    fillRow(reinterpret_cast<std::uint32_t*>(image.bits()), int(bytes / 4), 0, true);
    endStreaming();
}

void blendMasked(QImage& target, const QImage& source, const QImage& mask, const QPoint& at, const QRegion& clip,
                 double opacity)
{
    const auto a256 = std::uint32_t(blendAlpha(opacity));
    if (a256 == 0)
        return;
    const bool opaque = source.format() == QImage::Format_RGB32;
    const SourceRows rows(source);
    const uchar* const coverage = mask.constBits();
    const qsizetype coverageLine = mask.bytesPerLine();
    forRects(target, source, at, clip, [&](std::uint32_t* d, int sy, int sx, int n) {
        blendMaskedRow(d, rows.at(sx, sy), coverage + sy * coverageLine + sx, n, a256, opaque);
    });
}

void blendMaskedPixels(std::uint32_t* target, const std::uint32_t* source, const std::uint8_t* mask, int n, int alpha)
{
    if (alpha > 0)
        blendMaskedRow(target, source, mask, n, std::uint32_t(alpha), false);
}

void blendPixelsOnto(std::uint32_t* target, const std::uint32_t* source, int n, int alpha, std::uint32_t below)
{
    const std::uint32_t ca = (255u * std::uint32_t(std::max(alpha, 0))) >> 8;
    if (ca > 0)
        blendOntoRow(target, source, n, ca, false, below);
    else
        std::fill_n(target, n, below);
}

void fillRowPixels(std::uint32_t* target, int n, std::uint32_t pixel)
{
    if (n > 0)
        fillRow(target, n, pixel, false);
}

void blendPixels(std::uint32_t* target, const std::uint32_t* source, int n, int alpha)
{
    const std::uint32_t ca = (255u * std::uint32_t(std::max(alpha, 0))) >> 8;
    if (ca > 0)
        blendRow(target, source, n, ca, false);
}

QImage takeSurface(QImage& old, int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (old.width() != width || old.height() != height || old.format() != QImage::Format_ARGB32_Premultiplied ||
        !old.isDetached())
        return makeUnclearedSurface(width, height);
    QImage image = std::move(old);
    old = QImage();
    return image;
}

QImage reuseSurface(QImage& old, int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (old.width() != width || old.height() != height || old.format() != QImage::Format_ARGB32_Premultiplied ||
        !old.isDetached())
        return makeSurface(width, height);
    QImage image = std::move(old);
    old = QImage();
    clearPixels(image);
    return image;
}

} // namespace ovra
