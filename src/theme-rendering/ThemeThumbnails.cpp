/*
 * Finds or draws a theme's thumbnail and looks after the caches it is kept in. A theme and its
 * options become a text key, the key's digest becomes a file name, and cached tries memory, this
 * version's disk folder and the shipped set in that order. On a miss, render draws the picture at
 * once, keeps it in memory and leaves the file to a worker. The memory map, the cold cache folder
 * and the shipped set are unlocked globals, so worker jobs get copies of what they need instead of
 * reading them.
 */
#include "theme-rendering/ThemeThumbnails.h"

#include "calendar/Meeting.h"
#include "platform/AppInfo.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/OvraClock.h"
#include "platform/RandomUUID.h"
#include "platform/Settings.h"
#include "platform/WorkerPool.h"
#include "theme-rendering/ThemePreviewRenderer.h"
#include "theme-rendering/ThemeRendering.h"
#include "theme-rendering/ThemeThumbnailsState.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "ui/Image.h"
#include "ui/views/ViewValue.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace ovra {

namespace ThemeThumbnails {

namespace {

constexpr double sampleStartSeconds = 52;

namespace fs = std::filesystem;

constexpr Size overlayPoints{1440, 900};
// 1440 × 0.3 = 432 and 900 × 0.3 = 270, the pixelWidth and pixelHeight of the header; change them
// together.
constexpr double thumbnailScale = 0.3;
constexpr auto keepUnusedFor = std::chrono::hours(24 * 7);
constexpr std::string_view coldPrefix = "ovra-thumbs-";

std::map<std::string, Image>& memory()
{
    static std::map<std::string, Image> cache;
    return cache;
}

// A cold cache is named for the process that made it; another live process's is left alone.
bool heldByAnotherProcess(const std::string& rest)
{
    // The rest must be digits, then a dash: "1234-ab" has its first dash and its first non-digit
    // both at 4, so the process is 1234. "12x-ab", "-ab" and "1234" fail, and count as held by
    // nobody.
    std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash)
        return false;
    long pid = std::strtol(rest.c_str(), nullptr, 10);
    // Signal 0 only asks whether the process exists, and EPERM means it does but belongs to
    // another user. This process's own number gives false, so its earlier cold caches may be
    // cleared too.
    return pid > 0 && pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Both are set by startCold: the first hides the shipped set, the second replaces the usual cache
// root.
bool bundledOff = false;
std::optional<std::string> cacheRoot;

struct Shipped {
    std::string dir;
    std::map<std::string, std::string> byID;
    std::set<std::string> digests;
};

std::string shippedFolder =
#ifdef OVRA_THUMBNAILS
    OVRA_THUMBNAILS;
#else
    "Thumbnails";
#endif

// Read once per folder (the folder changes only in tests).
const std::optional<Shipped>& shipped()
{
    static std::optional<Shipped> set;
    static std::optional<std::string> readFrom;
    // Empty before the first call, so that call reads. A failed read is remembered as well: a
    // missing or broken index isn't tried again until the folder changes.
    if (readFrom == shippedFolder)
        return set;
    readFrom = shippedFolder;
    set = []() -> std::optional<Shipped> {
        std::optional<std::string> text;
        try {
            text = files::read(shippedFolder + "/index.json");
        } catch (const std::exception&) {
        }
        json::Value index;
        if (!text || !json::parse(*text, index) || !index.is_object())
            return std::nullopt;
        Shipped s{shippedFolder, {}, {}};
        // One value that isn't text rejects the whole index, so a half-read set is never used.
        for (auto& [id, value] : index.items()) {
            if (!value.is_string())
                return std::nullopt;
            s.byID[id] = value.get<std::string>();
            s.digests.insert(value.get<std::string>());
        }
        return s;
    }();
    return set;
}

const Shipped* usableShipped()
{
    const auto& s = shipped();
    // The pointer leads into the static set, and holds until shipped() reads another folder.
    return !bundledOff && s ? &*s : nullptr;
}

std::optional<Image> load(const std::string& path)
{
    auto image = Image::load(path);
    if (!image || image->isNull())
        return std::nullopt;
    return image;
}

bool isCustomPicture(const OverlayTheme& theme)
{
    return std::holds_alternative<ThemeBackground::Custom>(theme.background.kind);
}

} // namespace

void storeInMemory(const std::string& key, const Image& image)
{
    auto& cache = memory();
    cache.insert_or_assign(key, image);
    // The 401st entry empties the map, itself included. Callers therefore return their own copy of
    // the picture and not a reference into the map.
    if (cache.size() > memoryLimit)
        cache.clear();
}

void writePicture(const std::string& path, const Image& image)
{
    std::vector<std::uint8_t> png = image.pngData();
    // Thrown before anything is written, so a failed encoding leaves no empty file for a later
    // load.
    if (png.empty())
        throw std::runtime_error("couldn't encode the picture");
    if (!files::exists(files::parent(path)))
        files::makeFolders(files::parent(path), 0700);
    files::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), 0644);
}

std::string key(const OverlayTheme& theme, const OverlayOptions& options, const std::string& picturePath)
{
    auto flag = [](bool b) { return b ? "true" : "false"; };
    // With style key "x", no ring, attendees and calendar shown, a snooze of 1 and no custom
    // picture this gives "x|false|true|true|1||nowidgets". The picture's field stays, empty, so
    // the fields keep their places. Anything new that changes the drawing has to join the key, or
    // old pictures are served for it.
    std::string k = theme.styleKey.empty() ? theme.id : theme.styleKey;
    k += "|";
    k += flag(options.ringCountdown);
    k += "|";
    k += flag(options.showAttendees);
    k += "|";
    k += flag(options.showCalendar);
    k += "|" + std::to_string(options.snoozeMinutes);
    k += "|" + (isCustomPicture(theme) ? picturePath : std::string());
    k += "|nowidgets";
    return k;
}

std::string digest(const std::string& key) { return digest::sha256Hex(key).substr(0, 32); }

bool isDigest(std::string_view text)
{
    // The length is tested first, and upper case is refused. A text that passes has no slash or
    // dot, so it can't lead out of the folder when used as a file name.
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string version() { return AppInfo::buildVersion(); }

std::string root() { return cacheRoot ? *cacheRoot : folders::caches() + "/Thumbnails"; }

std::string versionFolder() { return root() + "/" + version(); }

std::optional<Image> cached(const std::string& key)
{
    auto& cache = memory();
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    std::string d = digest(key);
    std::optional<std::string> candidate;
    // The shipped path is only prepared when the index lists this very digest; the disk cache is
    // still tried before it.
    if (const Shipped* s = usableShipped(); s && s->digests.count(d))
        candidate = s->dir + "/" + d + ".png";
    std::optional<Image> image = load(versionFolder() + "/" + d + ".png");
    if (!image && candidate)
        image = load(*candidate);
    if (!image)
        return std::nullopt;
    // A picture found on disk or in the shipped set moves into memory, so the next call for the
    // key reads no file.
    storeInMemory(key, *image);
    return image;
}

std::optional<Image> standIn(const std::string& themeID)
{
    const Shipped* s = usableShipped();
    if (!s)
        return std::nullopt;
    auto it = s->byID.find(themeID);
    // The digest comes from a file's contents, so its form is checked before it becomes part of a
    // path.
    if (it == s->byID.end() || !isDigest(it->second))
        return std::nullopt;
    return load(s->dir + "/" + it->second + ".png");
}

std::optional<Image> draw(const ThemeRenderer& renderer, const OverlayTheme& theme, const OverlayOptions& options)
{
    ThemeRendering::Request request;
    // Dated at each drawing: every thumbnail shows the same countdown, however long the process ran.
    request.meeting = ThemePreviewRenderer::sampleMeeting(sampleStartSeconds);
    request.theme = theme;
    request.options = options;
    request.animate = false;
    request.drawsBackground = true;
    // Must agree with the "|nowidgets" that key() puts at the end.
    request.showsWidgets = false;
    Image image = ThemeRendering::renderStill(renderer.overlayView(request), overlayPoints, thumbnailScale);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<Image> render(const ThemeRenderer& renderer, const OverlayTheme& theme, const OverlayOptions& options, const std::string& key)
{
    auto image = draw(renderer, theme, options);
    if (!image)
        return std::nullopt;
    // Stored before the worker starts, so cached() finds the picture while its file is still being
    // written.
    storeInMemory(key, *image);
    std::string path = versionFolder() + "/" + digest(key) + ".png";
    Image copy = *image;
    // The path and picture are captured by value, since the job may run after this function has
    // returned.
    WorkerPool::shared().run([path, copy] {
        try {
            writePicture(path, copy);
        } catch (const std::exception&) {
            // Only the memory copy then; the next process draws it again.
        }
    }, [] {});
    return image;
}

// Both background jobs report to the main loop, so a test's virtual loop waits for them.
void removeOldVersions(const std::set<std::string>& keeping)
{
    // Root and version are read here on the caller's thread; the job must not look at cacheRoot,
    // which startCold can change meanwhile.
    std::string top = root(), current = version();
    WorkerPool::shared().run([top, current, keeping] {
        // A missing folder sets the error, and the loop then doesn't run at all.
        std::error_code error;
        for (fs::directory_iterator it(top, error), end; !error && it != end; it.increment(error))
            if (it->path().filename() != current) {
                std::error_code ignored;
                fs::remove_all(it->path(), ignored);  // a link goes, never what it points to
            }
        // Taken from the file system's own clock, so it can be compared with last_write_time.
        auto cutOff = fs::file_time_type::clock::now() - keepUnusedFor;
        error.clear();
        for (fs::directory_iterator it(top + "/" + current, error), end; !error && it != end; it.increment(error)) {
            const fs::path& p = it->path();
            // Files that aren't PNG stay, as do pictures named in `keeping`, however old. Of the
            // others, one written 8 days ago goes and one written 6 days ago stays.
            if (p.extension() != ".png" || keeping.count(p.stem().string()))
                continue;
            std::error_code noDate;
            auto written = fs::last_write_time(p, noDate);
            // A picture whose date can't be read is removed as well; it can be drawn again.
            if (noDate || written < cutOff) {
                std::error_code ignored;
                fs::remove(p, ignored);
            }
        }
    }, [] {});
}

void renderMissing(const ThemeRenderer& renderer)
{
    OverlayOptions options = OverlayOptions::current();
    std::string path = Settings::standard().string(ThemeImages::customImagePathKey);
    for (const OverlayTheme& theme : OverlayTheme::all()) {
        std::string k = key(theme, options, path);
        // cached() is asked first, so only misses cost a drawing, each of which holds up this
        // thread.
        if (!cached(k))
            render(renderer, theme, options, k);
    }
}

void startCold(bool bundled)
{
    // Without this, pictures from before the cold start would still be answered from memory.
    memory().clear();
    std::string temporary = folders::temporary();
    std::error_code error;
    for (fs::directory_iterator it(temporary, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(coldPrefix) && !heldByAnotherProcess(name.substr(coldPrefix.size()))) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
    // The process number and the dash after it are what heldByAnotherProcess reads. Only the name
    // is made here; the folder appears with the first picture written.
    cacheRoot = temporary + "/" + std::string(coldPrefix) + std::to_string(::getpid()) + "-" + randomUUID();
    bundledOff = !bundled;
}

void useShippedFolder(const std::string& dir) { shippedFolder = dir; }

} // namespace ThemeThumbnails

} // namespace ovra
