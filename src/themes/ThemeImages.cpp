/*
 * Finds, decodes and caches the pictures that themes use, and takes in the user's own. There are
 * two caches: one for pictures decoded to the screen size, keyed by name or file path, and one for
 * sprite bitmaps. A request looks in its cache, then finds the file, decodes it and stores the
 * result; failures aren't stored, so they are tried again. Prewarming fills the same caches ahead
 * of use, with a background job that decodes and a main loop that stores. At exit finishPrewarming
 * closes the gate such jobs check.
 */
#include "themes/ThemeImages.h"

#include "platform/AssetStore.h"
#include "platform/ExitGate.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/LoopQueues.h"
#include "platform/MainLoop.h"
#include "platform/RandomUUID.h"
#include "platform/Settings.h"
#include "themes/Scene.h"
#include "themes/ThemeSharing.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

namespace ovra {

namespace {

// Atomic, so it can be read and set from different threads without the lock.
std::atomic<int> screenSide{3840};
std::mutex folderLock;
std::string resources =
#ifdef OVRA_THEME_PICTURES
    OVRA_THEME_PICTURES;
#else
    "Themes";
#endif

// The prewarming threads in flight; closed once the application asks them to stop.
ExitGate& prewarming()
{
    static ExitGate* gate = new ExitGate; // outlives every static destructor
    return *gate;
}

bool safeName(const std::string& name)
{
    // Such names are joined to the resource folder, so a separator or ".." could lead out of it.
    // The test is broad: "a..b" is refused too.
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

std::optional<std::string> resource(const std::string& name, const char* ext)
{
    std::string path = ThemeImages::resourceFolder() + "/" + name + "." + ext;
    return files::exists(path) ? std::optional(path) : std::nullopt;
}

bool isAssetReference(const std::string& name) { return name.starts_with("asset:"); }

// A replaced or removed asset drops what the caches hold for it, whichever process changed it.
void followAssets()
{
    // Being static, the subscription is made once, at the first asset lookup. Setting a null
    // picture drops the entry, which is found only if the reference is spelled like the name it
    // was cached under.
    static Subscription following = AssetStore::observe([](const std::string& reference) {
        ThemeImages::cache().set(reference, nullptr);
        ThemeImages::bitmaps().set(reference, nullptr);
    });
}

std::optional<std::string> assetFile(const std::string& name)
{
    followAssets();
    auto file = AssetStore::url(name);
    return file && files::exists(*file) ? file : std::nullopt;
}

std::optional<std::string> bundledFile(const std::string& name)
{
    // AssetStore resolves these, so they skip the test for names joined to the folder.
    if (isAssetReference(name))
        return assetFile(name);
    if (!safeName(name))
        return std::nullopt;
    // JPEG first; spriteFile looks for PNG first. With both files present the two functions return
    // different ones.
    if (auto jpg = resource(name, "jpg"))
        return jpg;
    return resource(name, "png");
}

std::optional<std::string> spriteFile(const std::string& name)
{
    if (!safeName(name))
        return std::nullopt;
    if (isAssetReference(name))
        return assetFile(name);
    if (auto png = resource(name, "png"))
        return png;
    return resource(name, "jpg");
}

ThemePicture decoded(const std::string& path, int maxPixelSize)
{
    auto picture = PictureDecoder::decode(path, maxPixelSize);
    return picture ? std::make_shared<const DecodedPicture>(std::move(*picture)) : nullptr;
}

std::optional<std::string> customPath(const std::optional<std::string>& path)
{
    // A given path decides alone: an empty one means no picture and the stored setting isn't
    // consulted.
    if (path)
        return path->empty() ? std::nullopt : path;
    std::string stored = Settings::standard().string(ThemeImages::customImagePathKey);
    return stored.empty() ? std::nullopt : std::optional(stored);
}

std::string extensionOf(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    // "photo.tar.png" gives "png"; "photo", "photo." and ".png" give "img".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return "img";
    return name.substr(dot + 1);
}

} // namespace

int ThemeImages::screenPixels()
{
    return screenSide.load();
}

void ThemeImages::setScreenPixels(int pixels)
{
    screenSide = pixels > 0 ? pixels : 3840;
}

std::string ThemeImages::resourceFolder()
{
    std::lock_guard lock(folderLock);
    return resources;
}

void ThemeImages::setResourceFolder(std::string folder)
{
    std::lock_guard lock(folderLock);
    resources = std::move(folder);
}

CostCache<DecodedPicture>& ThemeImages::cache()
{
    static CostCache<DecodedPicture> pictures(400, [](const DecodedPicture& p) { return imageCost(p.width, p.height); });
    return pictures;
}

CostCache<DecodedPicture>& ThemeImages::bitmaps()
{
    static CostCache<DecodedPicture> sprites(256, [](const DecodedPicture& p) { return bitmapCost(p.bytesPerRow, p.height); });
    return sprites;
}

ThemePicture ThemeImages::bundled(const std::string& name)
{
    if (auto cached = cache().get(name))
        return cached;
    auto file = bundledFile(name);
    if (!file)
        return nullptr;
    // The size is read at this moment; a later setScreenPixels doesn't touch pictures already
    // cached.
    auto picture = decoded(*file, screenPixels());
    if (picture)
        cache().set(name, picture);
    return picture;
}

ThemePicture ThemeImages::custom(const std::optional<std::string>& path)
{
    auto file = customPath(path);
    if (!file)
        return nullptr;
    // Keyed by path, so new contents under the same path would go unnoticed; setCustom gives a new
    // picture a path that differs from the previous one.
    if (auto cached = cache().get(*file))
        return cached;
    auto picture = decoded(*file, screenPixels());
    if (picture)
        cache().set(*file, picture);
    return picture;
}

ThemePicture ThemeImages::sprite(const std::string& name)
{
    // Goes through bundled, so the result is decoded for the screen size and sits in cache(),
    // apart from the copies of spriteBitmap.
    return safeName(name) ? bundled(name) : nullptr;
}

ThemePicture ThemeImages::spriteBitmap(const std::string& name)
{
    if (auto cached = bitmaps().get(name))
        return cached;
    auto file = spriteFile(name);
    if (!file)
        return nullptr;
    auto picture = decoded(*file, 0);
    if (picture)
        bitmaps().set(name, picture);
    return picture;
}

std::string ThemeImages::store(std::string_view bytes, const std::string& ext)
{
    files::makeFolders(folder());
    // The extension comes without its dot. The random name keeps stored pictures from overwriting
    // one another.
    std::string path = folder() + "/" + randomUUID(true) + "." + (ext.empty() ? std::string("img") : ext);
    files::writeAtomically(path, bytes);
    return path;
}

std::string ThemeImages::readChosen(const std::string& path)
{
    std::optional<std::string> bytes;
    try {
        bytes = files::readRegular(path, largestChosen);
    } catch (const std::system_error& e) {
        // Turns error codes into short reasons; the 64 MB is fixed text and has to follow
        // largestChosen.
        if (e.code() == std::errc::invalid_argument)
            throw std::runtime_error("it isn't a regular file.");
        if (e.code() == std::errc::file_too_large)
            throw std::runtime_error("it is larger than 64 MB.");
        throw std::runtime_error(std::string("it couldn't be read (") + e.code().message() + ").");
    }
    if (!bytes)
        throw std::runtime_error("the file is gone.");
    // Judges the contents, not the extension.
    if (!ThemeSharing::looksLikePicture(*bytes))
        throw std::runtime_error("it isn't a picture.");
    return std::move(*bytes);
}

void ThemeImages::setCustom(const std::string& from)
{
    std::string home = folders::applicationSupport();
    files::makeFolders(home);
    // Read before the new file is written or the setting changes, so a rejected pick throws and
    // leaves the current background in place.
    std::string bytes = readChosen(from);
    std::string path = home + "/background-" + std::to_string(std::time(nullptr)) + "." + extensionOf(from);
    std::string previous = Settings::standard().string(ThemeImages::customImagePathKey);
    // Two picks in the same second with the same extension would share a name. The new file would
    // then be removed below as the previous one, so four random characters are added:
    // background-100.png becomes something like background-100-3f2a.png.
    if (path == previous)
        path = home + "/background-" + std::to_string(std::time(nullptr)) + "-" + randomUUID().substr(0, 4) + "." +
               extensionOf(from);
    files::writeAtomically(path, bytes);
    // The setting changes once the new file is written, and the old file goes last, so the setting
    // doesn't name a file that was just removed.
    Settings::standard().set(ThemeImages::customImagePathKey, path);
    if (!previous.empty()) {
        cache().set(previous, nullptr);
        // Only our own copies are removed; the setting may have named any file.
        if (files::parent(previous) == home && files::parent(previous) + "/" != previous &&
            previous.substr(home.size() + 1).rfind("background-", 0) == 0) {
            try {
                files::remove(previous);
            } catch (const std::exception&) {
            }
        }
    }
}

void ThemeImages::prewarm(const std::vector<OverlayTheme>& themes, bool wait)
{
    // The set and the map merge names that several themes share, and what is already cached isn't
    // collected.
    std::set<std::string> sprites;
    auto addSprite = [&](const std::optional<std::string>& name) {
        if (name && safeName(*name) && !bitmaps().get(*name))
            sprites.insert(*name);
    };
    std::map<std::string, std::string> pictures;  // cache key → file
    for (const OverlayTheme& theme : themes) {
        if (theme.layers)
            for (const PictureLayer& layer : *theme.layers)
                addSprite(layer.image);
        if (theme.scene)
            for (const Prop& prop : theme.scene->props) {
                if (prop.kind != PropKind::Image)
                    continue;
                addSprite(prop.look.image);
                if (prop.look.frames)
                    for (const std::string& frame : *prop.look.frames)
                        addSprite(frame);
                for (const PropReaction& reaction : prop.reactions)
                    if (reaction.look)
                        addSprite(reaction.look->image);
            }
        if (auto* c = std::get_if<ThemeBackground::Custom>(&theme.background.kind)) {
            if (auto file = customPath(c->path); file && !cache().get(*file))
                pictures[*file] = *file;
        } else if (auto* image = std::get_if<ThemeBackground::Image>(&theme.background.kind)) {
            if (!cache().get(image->name))
                if (auto file = bundledFile(image->name))
                    pictures[image->name] = *file;
        }
    }
    if (sprites.empty() && pictures.empty())
        return;
    // Read once here, so all pictures of this run use the same size.
    int side = screenPixels();
    if (wait) {
        for (const std::string& name : sprites)
            spriteBitmap(name);
        for (const auto& [key, file] : pictures)
            if (auto picture = decoded(file, side))
                cache().set(key, picture);
        return;
    }
    // Nothing would take the pictures without a loop. The loop waits for a running job before
    // it goes, so the job may post to it.
    if (!MainLoop::hasMain())
        return;
    MainLoop& loop = MainLoop::main();
    loopQueue(loop, "theme images").async([&loop, sprites = std::move(sprites), pictures = std::move(pictures), side] {
        ExitGate& gate = prewarming();
        // Fails once the gate is closed; after a success leave() has to follow at the end.
        if (!gate.tryEnter())
            return;
        std::vector<std::pair<std::string, ThemePicture>> decodedSprites, decodedPictures;
        // The gate is checked before each decode, so closing it lets the picture in hand finish
        // and skips the rest.
        for (const std::string& name : sprites)
            if (auto file = spriteFile(name); file && !gate.isClosed())
                if (auto picture = decoded(*file, 0))
                    decodedSprites.emplace_back(name, picture);
        for (const auto& [key, file] : pictures)
            if (!gate.isClosed())
                if (auto picture = decoded(file, side))
                    decodedPictures.emplace_back(key, picture);
        // The worker decodes but doesn't store; the caches are filled on the loop.
        if (!gate.isClosed())
            loop.post([decodedSprites = std::move(decodedSprites), decodedPictures = std::move(decodedPictures)] {
                // A picture may have been loaded since the job began; the cached one is then kept.
                for (const auto& [key, picture] : decodedSprites)
                    if (!bitmaps().get(key))
                        bitmaps().set(key, picture);
                for (const auto& [key, picture] : decodedPictures)
                    if (!cache().get(key))
                        cache().set(key, picture);
            });
        // Comes after the post, so the gate counts the job as running while it still uses the
        // loop.
        gate.leave();
    });
}

void ThemeImages::finishPrewarming()
{
    // A picture decodes in well under a second; the limit only keeps a stuck decoder from
    // holding the exit.
    (void)prewarming().close(std::chrono::seconds(10));
}

std::optional<double> pictureAspect(const OverlayTheme& theme)
{
    // 1600 by 900 gives about 1.78; a missing picture or a zero height gives none.
    auto ratio = [](const ThemePicture& p) -> std::optional<double> {
        if (p && p->height > 0)
            return double(p->width) / double(p->height);
        return std::nullopt;
    };
    if (theme.layers)
        for (const PictureLayer& layer : *theme.layers)
            if (layer.image) {
                // Only the first layer with an image is tried; if it can't be loaded, the
                // background decides.
                if (auto r = ratio(ThemeImages::sprite(*layer.image)))
                    return r;
                break;
            }
    if (auto* c = std::get_if<ThemeBackground::Custom>(&theme.background.kind))
        return ratio(ThemeImages::custom(c->path));
    if (auto* image = std::get_if<ThemeBackground::Image>(&theme.background.kind))
        return ratio(ThemeImages::bundled(image->name));
    return std::nullopt;
}

} // namespace ovra
