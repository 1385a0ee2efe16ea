/*
 * Keeps theme pictures and sounds as one file each in a folder, with a JSON index of them under a
 * single setting. add() checks the input, turns a picture into PNG or measures a sound, writes the
 * file, then the index entry, then tells the listeners; remove() drops the entry before the file.
 * Both change the index through writeIndex(), which works on the value stored at that moment.
 * url() answers from an index cached by the settings' revision. Changes made by another process
 * reach the same listeners through noticeIndex(), which compares the index last seen with the
 * current one.
 */
#include "platform/AssetStore.h"

#include "platform/Files.h"
#include "platform/JpegToPng.h"
#include "platform/Folders.h"
#include "platform/Memo.h"
#include "platform/PictureDecoder.h"
#include "platform/PngEncoding.h"
#include "platform/RandomUUID.h"
#include "platform/Settings.h"
#include "platform/SoundInfo.h"
#include "platform/SvgRaster.h"
#include "platform/Text.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <cstring>
#include <vector>

namespace ovra::AssetStore {

namespace {

constexpr const char* indexKey = "assets";
// The size limits count bytes, with 1000 to the KB; vetSVG() spells this one out in its message,
// so the two change together.
constexpr std::size_t maxSVGBytes = 400'000;
constexpr std::size_t maxImageBytes = 640'000;
constexpr std::size_t maxOtherBytes = 400'000;
// Longest side of a stored picture, in pixels. Bitmaps and SVGs are both scaled down to it.
constexpr int maxSide = 4096;
constexpr int minVectorSide = 1024;
constexpr double maxSeconds = 10;
constexpr std::size_t maxNameCharacters = 40;
// A picture whose pixels would take more than this is refused before decoding.
constexpr double maxDecodedBytes = 256.0 * 1024 * 1024;
// Sides declared beyond this are refused from the header.
constexpr int maxDeclaredSide = 16384;

// The extensions add() can give a sound. One that add() used but this list lacked would fail
// trustedFile(), and url() would find nothing for the asset.
const char* const soundExtensions[] = {"wav", "caf", "mp3", "m4a"};

bool isPNG(std::string_view b) { return b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8); }
bool isJPEG(std::string_view b) { return b.size() >= 3 && b.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3); }

// Fractions of a second are kept: the time orders listing(), and it is what shows noticeIndex() a
// replacement stored under the same file name.
double nowSince1970()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A file name from the index is used only when it is the id with one of the known extensions.
bool trustedFile(const std::string& id, const std::string& file)
{
    // Whole names are compared, so a folder part can't slip in: for the id "bell-1", "bell-1.png"
    // and "bell-1.wav" pass while "../bell-1.png" doesn't.
    if (file == id + ".png")
        return true;
    for (const char* ext : soundExtensions)
        if (file == id + "." + ext)
            return true;
    return false;
}

// The key is the whole stored text, so a changed index is looked up under a different key.
Memo<std::string, Index>& memo()
{
    static Memo<std::string, Index> m;
    return m;
}

// The one signal behind observe(); add(), remove() and noticeIndex() all send on it.
Signal<const std::string&>& changes()
{
    static Signal<const std::string&> signal;
    return signal;
}

// Follows the setting so that another process's additions and replacements are told too.
struct Watch {
    // Guards the fields below; held only to compare or swap them, not while listeners run.
    std::mutex lock;
    // The index as last compared, the baseline for the next noticeIndex().
    Index known;
    // Compared by address, so a different Settings object makes startWatching() subscribe anew.
    const Settings* watched = nullptr;
    std::optional<Subscription> subscription;
};

Watch& watch()
{
    static Watch w;
    return w;
}

// Compares `now` with the last known index and tells each id that is new, gone, or has another
// file or time; a changed name alone isn't told. With a at 5 and b at 7 known, and a at 9 and c at
// 8 now, it tells a, c, b. Comparing and replacing the baseline happen under one lock, so two
// threads don't both report the same step.
void noticeIndex(const Index& now)
{
    std::vector<std::string> changed;
    {
        std::lock_guard guard(watch().lock);
        Index& before = watch().known;
        for (const auto& [id, entry] : now) {
            auto it = before.find(id);
            if (it == before.end() || it->second.file != entry.file || it->second.at != entry.at)
                changed.push_back(id);
        }
        for (const auto& [id, entry] : before)
            if (!now.contains(id))
                changed.push_back(id);
        before = now;
    }
    // Sent after the lock is released: a listener that calls observe() would otherwise wait for a
    // mutex its own thread holds.
    for (const std::string& id : changed)
        changes().send("asset:" + id);
}

void startWatching()
{
    // Read before taking the lock and before subscribing. A change that falls in between isn't
    // lost: the baseline is then older, and the next comparison finds it.
    Index known = all();
    std::lock_guard guard(watch().lock);
    Settings& settings = Settings::standard();
    if (watch().watched == &settings)
        return;
    watch().watched = &settings;
    watch().known = std::move(known);
    watch().subscription = settings.observe(indexKey, [](const std::string&) { noticeIndex(all()); });
}

// Whole thousands are shown, rounded down: 812'345 bytes against 640'000 reads "Too big: 812 KB
// (limit 640 KB)."
std::string tooBig(std::size_t count, std::size_t limit)
{
    return "Too big: " + std::to_string(count / 1000) + " KB (limit " + std::to_string(limit / 1000) + " KB).";
}

// One row of premultiplied pixels as straight R, G, B, A: from bytes R, G, B, A, or from B, G,
// R, A (QImage's ARGB32 words in memory).
void straightRow(const std::uint8_t* in, std::uint8_t* out, int width, bool bgra)
{
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        unsigned a = in[3];
        unsigned r = bgra ? in[2] : in[0], g = in[1], b = bgra ? in[0] : in[2];
        // A fully transparent pixel has no colour to recover, and the division below can't take an
        // alpha of 0.
        if (a == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
        }
        // Undoes the premultiplication with rounding: red 64 at alpha 128 becomes (64 * 255 + 64)
        // / 128 = 128. The minimum catches a colour larger than its alpha, where 200 at alpha 100
        // would give 510. At alpha 255 the values are already straight.
        if (a < 255) {
            r = std::min(255u, (r * 255 + a / 2) / a);
            g = std::min(255u, (g * 255 + a / 2) / a);
            b = std::min(255u, (b * 255 + a / 2) / a);
        }
        out[0] = std::uint8_t(r);
        out[1] = std::uint8_t(g);
        out[2] = std::uint8_t(b);
        out[3] = std::uint8_t(a);
    }
}

// A PNG of premultiplied pixels, each row made straight as it is written.
std::optional<std::string> straightPng(const std::uint8_t* pixels, int width, int height, int stride, bool bgra)
{
    // Rows start `stride` bytes apart, which may be more than width * 4. The offset is multiplied
    // as std::size_t so that a large picture doesn't overflow int.
    return PngEncoding::encodeRows(width, height, true, [&](int y, std::uint8_t* out) {
        straightRow(pixels + std::size_t(y) * std::size_t(stride), out, width, bgra);
        return true;
    });
}

// Rounds to the nearest pixel but never below 1, so a very thin drawing still has a side: 2 *
// 0.2048 is 0.41, which rounds to 0 and is raised to 1.
int capped(double side, double factor)
{
    long rounded = std::lround(side * factor);
    return rounded < 2 ? 1 : int(rounded);
}

// Refuses by the declared size first, then takes one of two ways to a PNG: a JPEG converted
// directly, or any picture decoded (and scaled if needed) and encoded again. The QByteArray only
// points at `bytes`, so these must stay alive through the call.
std::optional<Raster> rasteriseBitmap(std::string_view bytes)
{
    // The size the header declares comes first: a small file can declare a huge picture.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize declared = reader.size();
    if (!declared.isValid() || declared.width() <= 0 || declared.height() <= 0 || declared.width() > maxDeclaredSide ||
        declared.height() > maxDeclaredSide)
        return std::nullopt;
    // Counted at 4 bytes a pixel, in double so that the product can't overflow: 8192 × 8192 is
    // exactly the limit and passes, one more column doesn't.
    if (isPNG(bytes) && double(declared.width()) * declared.height() * 4 > maxDecodedBytes)
        return std::nullopt;
    // A JPEG kept at its size and upright goes row by row from the decoder into the PNG.
    if (isJPEG(bytes) && std::max(declared.width(), declared.height()) <= maxSide &&
        reader.transformation() == QImageIOHandler::TransformationNone)
        if (auto stored = JpegToPng::convert(bytes, maxSide))
            return Raster{std::move(stored->png), stored->width, stored->height};
    // Scaled while reading so the longer side is at most 4096 (rounded, never below 1).
    auto picture = PictureDecoder::decodeBytes(bytes, maxSide, maxDeclaredSide);
    // A JPEG comes this way too when it is larger than 4096, carries a rotation, or got nothing
    // from the direct conversion.
    if (!picture)
        return std::nullopt;
    // A JPEG is opaque: its premultiplied pixels are already straight, written as they are with
    // no alpha channel. Other pictures lose their premultiplication first.
    std::optional<std::string> png;
    if (isJPEG(bytes))
        png = PngEncoding::encode(picture->pixels.get(), picture->width, picture->height, picture->bytesPerRow, false);
    else
        png = straightPng(picture->pixels.get(), picture->width, picture->height, picture->bytesPerRow, false);
    if (!png)
        return std::nullopt;
    return Raster{std::move(*png), picture->width, picture->height};
}

std::optional<Raster> rasteriseSVG(std::string_view svg)
{
    auto size = SvgRaster::nominalSize(svg);
    // Written as !(x > 0) so that a NaN side is refused as well; x <= 0 would let it through.
    if (!size || !(size->width > 0) || !(size->height > 0))
        return std::nullopt;
    double longer = std::max(size->width, size->height);
    // Small drawings grow until the longer side is 1024, others double, and the factor then brings
    // the result back to 4096. So 100 × 50 becomes 1024 × 512, 800 × 600 becomes 1600 × 1200, and
    // 3000 × 1500 goes by way of 6000 × 3000 to 4096 × 2048.
    double scale = std::max(minVectorSide / longer, 2.0);
    double w = size->width * scale, h = size->height * scale;
    double factor = std::min(maxSide / std::max(w, h), 1.0);
    QImage image(capped(w, factor), capped(h, factor), QImage::Format_ARGB32_Premultiplied);
    // QImage reports a failed allocation as a null image instead of throwing.
    if (image.isNull())
        return std::nullopt;
    // A new QImage holds whatever was in memory, which would show wherever the SVG paints nothing.
    image.fill(Qt::transparent);
    if (!SvgRaster::draw(svg, image))
        return std::nullopt;
    auto png = straightPng(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()), true);
    if (!png)
        return std::nullopt;
    return Raster{std::move(*png), image.width(), image.height()};
}

// A fixed list, because std::isspace depends on the locale and may not be given negative char
// values.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// An href or src attribute whose quoted value, right after the quote, is neither a fragment nor an
// inline PNG, JPEG, GIF or WebP (an inline SVG would escape the vetting).
bool linksOutside(std::string_view lower)
{
    // Expects lowercase text. The bare letters are sought, so "xlink:href" is found through its
    // "href" too.
    for (std::string_view word : {std::string_view("href"), std::string_view("src")}) {
        for (std::size_t at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
            std::size_t j = at + word.size();
            while (j < lower.size() && isSpace(lower[j]))
                ++j;
            // The word without an equals sign, as in running text, isn't an attribute; the search
            // goes on behind it.
            if (j >= lower.size() || lower[j] != '=')
                continue;
            ++j;
            while (j < lower.size() && isSpace(lower[j]))
                ++j;
            if (j >= lower.size() || (lower[j] != '"' && lower[j] != '\''))
                continue;
            // j is inside the text, so j + 1 is at most its length, where substr() gives an empty
            // view instead of throwing.
            std::string_view rest = lower.substr(j + 1);
            if (rest.starts_with("#"))
                continue;
            bool inlinePicture = false;
            for (std::string_view kind : {"data:image/png", "data:image/jpeg", "data:image/gif", "data:image/webp"})
                if (rest.starts_with(kind)) {
                    // The type must end right there: "data:image/png;base64,..." counts as an
                    // inline picture, "data:image/pngx" doesn't.
                    std::string_view after = rest.substr(kind.size());
                    inlinePicture = after.starts_with(";") || after.starts_with(",");
                }
            if (!inlinePicture)
                return true;
        }
    }
    return false;
}

// A file that is already gone or can't be deleted isn't worth an error: the index decides what
// exists, and a leftover file is merely unused.
void removeQuietly(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Decodes the index from the value that update() hands over, not from a copy read earlier, so
// entries stored meanwhile by another process are kept. A missing or unreadable value starts as an
// empty index. A `change` that does nothing hands the same entries back.
void writeIndex(const std::function<void(Index&)>& change)
{
    Settings::standard().update(indexKey, [&](std::optional<Settings::Json> stored) -> std::optional<Settings::Json> {
        auto bytes = stored ? Settings::decodeData(*stored) : std::nullopt;
        Index index = bytes ? decode(*bytes) : Index{};
        change(index);
        return Settings::encodeData(encode(index));
    });
}

} // namespace

bool isAssetID(std::string_view id)
{
    // 24 characters of at most four UTF-8 bytes each fit in 96 bytes, so a longer text is turned
    // away without counting its characters.
    if (id.size() < 4 || id.size() > 24 * 4)
        return false;
    std::size_t n = text::characterCount(id);
    return n >= 4 && n <= 24 && text::isLettersDigits(id, "-");
}

std::string folder() { return folders::applicationSupport() + "/Assets"; }

// All or nothing: one entry that isn't an object, or whose fields don't read, makes the whole
// result empty. Callers never see half an index.
Index decode(std::string_view textValue)
{
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    json::Value parsed = json::Value::parse(textValue, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return {};
    Index index;
    try {
        for (const auto& [id, value] : parsed.items()) {
            if (!value.is_object())
                return {};
            Entry e;
            e.name = json::text(json::require(value, "name"), "name");
            e.kind = json::text(json::require(value, "kind"), "kind");
            e.file = json::text(json::require(value, "file"), "file");
            e.at = json::number(json::require(value, "at"), "at");
            // Sizes and length are optional, as a picture has no seconds and a sound no sides; the
            // four fields above are required.
            if (auto* w = json::find(value, "width"))
                e.width = int(json::integer(*w, "width"));
            if (auto* h = json::find(value, "height"))
                e.height = int(json::integer(*h, "height"));
            if (auto* s = json::find(value, "seconds"))
                e.seconds = json::number(*s, "seconds");
            index[id] = std::move(e);
        }
    } catch (const std::exception&) {
        return {};
    }
    return index;
}

std::string encode(const Index& index)
{
    // Ids follow the map's order and the fields are added in a fixed one, so equal indexes give
    // equal text.
    json::Ordered out = json::Ordered::object();
    for (const auto& [id, e] : index) {
        json::Ordered entry = {{"name", e.name}, {"kind", e.kind}, {"file", e.file}};
        if (e.width)
            entry["width"] = *e.width;
        if (e.height)
            entry["height"] = *e.height;
        // JSON has no infinity or NaN. Such a length is left out, while such a time is written as
        // 0 because decode() requires "at".
        if (e.seconds && std::isfinite(*e.seconds))
            entry["seconds"] = *e.seconds;
        entry["at"] = std::isfinite(e.at) ? e.at : 0.0;
        out[id] = std::move(entry);
    }
    return json::write(out);
}

Index all()
{
    auto bytes = Settings::standard().data(indexKey);
    if (!bytes)
        return {};
    // The caller gets an index of its own and may change it without touching the stored one.
    return memo().value(*bytes, [](const std::string& data) { return decode(data); });
}

namespace {

// The index as of the settings' revision, for look-ups: while the revision stays, one look at the
// file's stamp stands for reading, decoding and copying the index.
std::shared_ptr<const Index> currentIndex()
{
    struct Seen {
        std::mutex lock;
        const Settings* settings = nullptr;
        std::string path;
        unsigned long long revision = 0;
        // Shared and const, so a look-up can go on using its index after another thread has put a
        // newer one here.
        std::shared_ptr<const Index> index;
    };
    static Seen seen;
    Settings& settings = Settings::standard();
    unsigned long long revision = settings.revision();
    {
        std::lock_guard guard(seen.lock);
        // The object and the path belong to the key because a different settings file may have the
        // same revision number.
        if (seen.index && seen.settings == &settings && seen.revision == revision && seen.path == settings.path())
            return seen.index;
    }
    // Read after the revision: at least as new as it, so a newer read is only looked at again.
    auto index = std::make_shared<const Index>(all());
    // The lock is not held while reading, so two threads may both read the index; whichever stores
    // last stays.
    std::lock_guard guard(seen.lock);
    seen.settings = &settings;
    seen.path = settings.path();
    seen.revision = revision;
    seen.index = index;
    return index;
}

} // namespace

// The prefix, the form of the id and the entry's file name are tested in turn, and failing one
// gives nothing. With a WAV stored for it, "asset:bell-1" becomes the folder's path followed by
// "/bell-1.wav".
std::optional<std::string> url(std::string_view reference)
{
    constexpr std::string_view prefix = "asset:";
    if (!reference.starts_with(prefix))
        return std::nullopt;
    std::string id(reference.substr(prefix.size()));
    if (!isAssetID(id))
        return std::nullopt;
    auto index = currentIndex();
    auto it = index->find(id);
    if (it == index->end() || !trustedFile(id, it->second.file))
        return std::nullopt;
    return folder() + "/" + it->second.file;
}

json::Value listing()
{
    Index index = all();
    // The map is ordered by id, so the entries are copied out to be sorted by time; the stable
    // sort keeps id order among equal times.
    std::vector<std::pair<std::string, Entry>> entries(index.begin(), index.end());
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    json::Value list = json::Value::array();
    for (const auto& [id, e] : entries) {
        json::Value item = {{"use", "asset:" + id}, {"name", e.name}, {"kind", e.kind}};
        if (e.width && e.height)
            item["size"] = std::to_string(*e.width) + " \u00d7 " + std::to_string(*e.height);
        // Rounded to a tenth: 1.26 becomes 13 / 10 = 1.3.
        if (e.seconds)
            item["seconds"] = std::round(*e.seconds * 10) / 10;
        list.push_back(std::move(item));
    }
    return list;
}

// Searches the plain text instead of parsing it, so a banned piece counts even inside an XML
// comment. The tests run in a fixed order and the first that fails supplies the message.
CheckResult vetSVG(std::string_view svg)
{
    auto refused = [](std::string reason) {
        CheckResult r;
        r.error = std::move(reason);
        return r;
    };
    if (svg.size() > maxSVGBytes)
        return refused("Too big (limit 400 KB).");
    // The searches below are for lowercase words; on this copy they match whatever case the SVG
    // uses.
    std::string lower = text::asciiLowercased(svg);
    if (lower.find("<svg") == std::string::npos)
        return refused("That isn't SVG (no <svg> element).");
    // The order of this list, not the order in the text, decides which piece is named when several
    // occur.
    for (const char* banned : {"<script", "<foreignobject", "javascript:", "@import", "<iframe", "<!entity"})
        if (lower.find(banned) != std::string::npos)
            return refused(std::string("SVGs can't contain ") + banned + ".");
    // A document type naming an outside definition would be fetched by some readers.
    for (std::size_t at = lower.find("<!doctype"); at != std::string::npos; at = lower.find("<!doctype", at + 1)) {
        // The declaration runs to the next ">" or, without one, to the end of the text. A bare
        // "!DOCTYPE svg" passes; one with PUBLIC or SYSTEM is refused.
        std::size_t end = lower.find('>', at);
        std::string_view declaration = std::string_view(lower).substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (declaration.find("system") != std::string_view::npos || declaration.find("public") != std::string_view::npos)
            return refused("SVGs can't contain an outside <!doctype>.");
    }
    if (linksOutside(lower))
        return refused("SVGs can only link inside themselves (href=\"#id\").");
    // "url(" must be followed at once by "#": a space or a quote first also counts as outside.
    for (std::size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 1))
        if (at + 4 >= lower.size() || lower[at + 4] != '#')
            return refused("url(...) may only point inside the SVG (url(#id)).");
    CheckResult passed;
    passed.ok = true;
    return passed;
}

// Goes by the leading bytes and tries anything that is neither PNG nor JPEG as SVG. It doesn't
// vet: add() runs vetSVG() before coming here.
std::optional<Raster> rasterise(std::string_view bytes)
{
    if (isPNG(bytes) || isJPEG(bytes))
        return rasteriseBitmap(bytes);
    return rasteriseSVG(bytes);
}

// Replaces the whole index without merging and sends nothing on the signal itself; add() and
// remove() go through writeIndex() instead.
void save(const Index& index)
{
    Settings::standard().setData(indexKey, encode(index));
}

Check add(const std::string& id, const std::string& name, const std::optional<std::string>& svg,
          const std::optional<std::string>& data, const std::optional<std::string>& mime)
{
    auto failed = [](std::string message) {
        Check c;
        c.error = std::move(message);
        return c;
    };
    if (!isAssetID(id))
        return failed("Bad asset id.");
    const std::string full = "There are already 30 assets; reuse one (list_themes shows them).";
    Index index = all();
    // An early look that spares the decoding when the store is full; the same limit is tested
    // again inside writeIndex(), where it decides. An id already in the index passes even at 30,
    // since it only replaces its entry.
    if (!index.contains(id) && int(index.size()) >= maxAssets)
        return failed(full);
    // A failure is ignored here because the write that follows reports it as "Couldn't save it."
    try {
        files::makeFolders(folder());
    } catch (const std::exception&) {
    }
    Entry entry;
    entry.name = text::firstCharacters(name, maxNameCharacters);
    std::string dir = folder();

    // Whether the picture was saved.
    auto storePicture = [&](const Raster& raster) {
        try {
            files::writeAtomically(dir + "/" + id + ".png", raster.png);
        } catch (const std::exception&) {
            return false;
        }
        // Filled in only after the write succeeded, so the entry doesn't describe a file that was
        // never written.
        entry.kind = "image";
        entry.file = id + ".png";
        entry.width = raster.width;
        entry.height = raster.height;
        return true;
    };

    // When both are given, the SVG text wins and `data` isn't looked at.
    if (svg) {
        if (CheckResult vetted = vetSVG(*svg); !vetted.ok)
            return failed(*vetted.error);
        auto raster = rasterise(*svg);
        if (!raster || !(isPNG(raster->png)))
            return failed("That SVG didn't draw. Give the <svg> a viewBox and width/height, and use plain shapes, paths, "
                          "gradients and text.");
        if (!storePicture(*raster))
            return failed("Couldn't save it.");
    } else {
        if (!data || !mime)
            return failed("Send 'svg' (SVG text) or 'data' (base64) with 'mimeType'.");
        // `data` holds the decoded bytes, not base64: its size is compared here and its first
        // bytes are matched against the picture signatures below.
        std::size_t limit = mime->starts_with("image/") ? maxImageBytes : maxOtherBytes;
        if (data->size() > limit)
            return failed(tooBig(data->size(), limit));
        static const std::vector<std::string> sounds{"audio/wav",  "audio/x-wav", "audio/mp4",   "audio/m4a",
                                                     "audio/x-m4a", "audio/aac",  "audio/x-caf", "audio/mpeg"};
        if (*mime == "image/png" || *mime == "image/jpeg") {
            // The type is only a claim: the bytes must be that kind of picture.
            bool matches = *mime == "image/png" ? isPNG(*data) : isJPEG(*data);
            // Calls rasteriseBitmap() and not rasterise(), so bytes sent under a bitmap type
            // aren't tried as SVG. Bytes of the wrong kind end in the same message as a failed
            // decoding.
            auto raster = matches ? rasteriseBitmap(*data) : std::nullopt;
            if (!raster)
                return failed("That picture didn't decode.");
            if (!storePicture(*raster))
                return failed("Couldn't save it.");
        } else if (std::find(sounds.begin(), sounds.end(), *mime) != sounds.end()) {
            // "audio/x-wav" gives wav, "audio/x-caf" caf and "audio/mpeg" mp3; the mp4, m4a and
            // aac types that remain share m4a.
            std::string ext = mime->find("wav") != std::string::npos    ? "wav"
                              : mime->find("caf") != std::string::npos  ? "caf"
                              : mime->find("mpeg") != std::string::npos ? "mp3"
                                                                         : "m4a";
            // Written and checked under a name of its own, so a rejected sound never replaces a good one.
            std::string candidate = dir + "/." + id + "-" + randomUUID().substr(0, 8) + "." + ext;
            try {
                files::writeAtomically(candidate, *data);
            } catch (const std::exception&) {
                return failed("Couldn't save it.");
            }
            auto seconds = SoundInfo::seconds(candidate);
            if (!seconds) {
                removeQuietly(candidate);
                return failed("That sound didn't decode (use WAV, M4A, CAF or MP3).");
            }
            // Exactly 10 seconds still passes. A sound of 12.34 seconds is told "Too long: 12.3 s
            // (limit 10 s)."
            if (*seconds > maxSeconds) {
                removeQuietly(candidate);
                char message[96];
                std::snprintf(message, sizeof message, "Too long: %.1f s (limit %.0f s).", *seconds, maxSeconds);
                return failed(message);
            }
            std::error_code error;
            // The candidate lies in the same folder, so the rename stays on one file system and
            // puts the new sound in place of the old in one step.
            std::filesystem::rename(candidate, dir + "/" + id + "." + ext, error);
            if (error) {
                removeQuietly(candidate);
                return failed("Couldn't save it.");
            }
            entry.kind = "sound";
            entry.file = id + "." + ext;
            entry.seconds = *seconds;
        } else {
            return failed("Unsupported type " + *mime + ". Send SVG text, or PNG, JPEG, WAV, M4A, CAF or MP3 data.");
        }
    }

    entry.at = nowSince1970();
    std::optional<std::string> oldFile;
    bool refused = false;
    writeIndex([&](Index& stored) {
        auto it = stored.find(id);
        if (it == stored.end() && int(stored.size()) >= maxAssets) {
            refused = true;  // another process filled the store meanwhile
            return;
        }
        // Remembers the old file only when its name differs, as when a picture replaces a sound:
        // bell-1.wav then goes once the index names bell-1.png. Under the same name the new file
        // has already taken its place, and deleting it would lose the asset.
        if (it != stored.end() && it->second.file != entry.file && trustedFile(id, it->second.file))
            oldFile = it->second.file;
        stored[id] = entry;
    });
    if (refused) {
        if (!index.contains(id))
            removeQuietly(dir + "/" + entry.file);
        return failed(full);
    }
    if (oldFile)
        removeQuietly(dir + "/" + *oldFile);
    // Sent last, so a listener that looks the asset up finds the new file and entry in place.
    changes().send("asset:" + id);

    Check ok;
    ok.ok = true;
    ok.width = entry.width;
    ok.height = entry.height;
    ok.seconds = entry.seconds;
    return ok;
}

// The entry goes before the file, so a look-up in between finds no asset instead of a path to a
// missing file. Listeners are told even when the id was unknown.
void remove(const std::string& id)
{
    std::optional<std::string> file;
    writeIndex([&](Index& stored) {
        auto it = stored.find(id);
        if (it == stored.end())
            return;
        // An unexpected file name is not deleted, though its entry is still erased.
        if (trustedFile(id, it->second.file))
            file = it->second.file;
        stored.erase(it);
    });
    if (file)
        removeQuietly(folder() + "/" + *file);
    changes().send("asset:" + id);
}

Subscription observe(std::function<void(const std::string& reference)> changed)
{
    // The watch on the setting begins with the first observer and outlives it; later calls find it
    // running and only connect their listener.
    startWatching();
    return changes().connect(std::move(changed));
}

} // namespace ovra::AssetStore
