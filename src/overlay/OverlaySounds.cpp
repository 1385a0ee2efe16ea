/*
 * Holds one current overlay sound and one start chime in a process-wide State and plays, replaces
 * or silences them. A request goes from playForOverlay or play through stop(), has "theme"
 * replaced by the theme's own sound, and reaches playResolved, which deals with "None", Spotify
 * and the custom file and hands other names to playNamed. Start chimes take a separate path
 * through playStart and share only the cache and the volume setting. Nothing here takes a lock, so
 * the calls must stay on one thread.
 */
#include "overlay/OverlaySounds.h"

#include "overlay/ChimeSynth.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/Sound.h"
#include "platform/ToolRun.h"
#include "themes/OverlaySounds.h"
#include "themes/OverlayTheme.h"
#include "themes/services/MusicControl.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

namespace ovra::OverlaySounds {

namespace {

namespace fs = std::filesystem;

Log log("overlay.sounds");

constexpr const char* fallbackName = "Glass";
constexpr double defaultVolume = 0.8;

// A chime's or a file's sound, or nothing when it isn't one: the caller then plays its fallback.
std::shared_ptr<Sound> chimeSound(const ChimeSynth::Preset& chime)
{
    try {
        return Sound::fromData(ChimeSynth::wav(chime));
    } catch (const AudioError& e) {
        log.warning("a chime doesn't play: {}", e.what());
        return nullptr;
    }
}

std::shared_ptr<Sound> fileSound(const std::string& path)
{
    try {
        return Sound::fromFile(path, Sound::Source::Copy);
    } catch (const AudioError&) {
        return nullptr;
    }
}

struct State {
    std::shared_ptr<Sound> current;
    std::shared_ptr<Sound> startSound;
    // Set only when playResolved has started Spotify, so that stop() leaves alone music the user
    // started.
    bool startedSpotify = false;
    // Every sound made from a chime, a file or an asset, for the life of the process.
    std::map<std::string, std::shared_ptr<Sound>> cache;
    std::function<std::optional<std::string>(const std::string&)> assets;
};

// Kept past the end of main: a sound's output must not be torn down after the application object.
State& state()
{
    static State* s = new State();
    return *s;
}

Settings& settings() { return Settings::standard(); }

// `soundVolume` within 0…1, else the fallback when it is absent or not a number.
double volumeSetting(double fallback)
{
    auto v = settings().value(soundVolumeKey);
    if (!v || !v->is_number())
        return fallback;
    double x = v->get<double>();
    // A stored 1.7 becomes 1 and -0.2 becomes 0, but NaN or infinity gives the fallback; clamp
    // alone would let NaN through.
    return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : fallback;
}

// A value of another type counts as absent, so callers apply their default instead of meeting a
// JSON type error.
std::optional<std::string> stringSetting(std::string_view key)
{
    auto v = settings().value(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

// Replaces the current sound without stopping it, so the caller must have silenced the old one;
// play() does so through stop(). `sound` must not be null. The volume is read at each start, so a
// cached sound follows a changed setting.
void start(std::shared_ptr<Sound> sound)
{
    sound->setVolume(float(volumeSetting(defaultVolume)));
    sound->play();
    state().current = std::move(sound);
}

// A theme's own sound as it may be played: "theme", "spotify", "custom" and anything else a
// theme may not carry become the fallback, so "theme" is resolved once and never loops.
std::string themeSound(const OverlayTheme& theme)
{
    if (theme.sound && isKnown(*theme.sound))
        return *theme.sound;
    return fallbackName;
}

// Tries the cache, a chime preset, an asset and a named sound in that order. A preset that can't
// be made isn't cached and falls through to the later steps; a valid asset name never does.
void playNamed(const std::string& name)
{
    State& s = state();
    if (auto cached = s.cache.find(name); cached != s.cache.end()) {
        start(cached->second);
        return;
    }
    if (const ChimeSynth::Preset* chime = ChimeSynth::preset(name)) {
        if (auto sound = chimeSound(*chime)) {
            s.cache[name] = sound;
            start(sound);
            return;
        }
    }
    constexpr std::string_view assetPrefix = "asset:";
    if (name.compare(0, assetPrefix.size(), assetPrefix) == 0 && isAssetID(std::string_view(name).substr(assetPrefix.size()))) {
        if (s.assets) {
            if (auto file = s.assets(name.substr(assetPrefix.size()))) {
                if (auto sound = fileSound(*file)) {
                    s.cache[name] = sound;
                    start(sound);
                }
            }
        }
        // Also reached when the asset has no file or doesn't load: it stays silent, with no
        // fallback sound, and the next play asks the resolver again.
        return;
    }
    if (auto sound = Sound::named(name))
        start(sound);
}

void playResolved(const std::string& name)
{
    if (name == "None")
        return;
    if (name == "spotify") {
        auto uri = MusicControl::spotifyURI(stringSetting("spotifyLink").value_or(""));
        // Without a usable link or an installed Spotify the fallback sound plays and
        // startedSpotify stays false.
        if (uri && MusicControl::spotifyInstalled()) {
            MusicControl::playSpotify(*uri, nullptr);
            state().startedSpotify = true;
            return;
        }
        playNamed(fallbackName);
        return;
    }
    if (name == "custom") {
        auto path = stringSetting(customSoundPathKey);
        // Stays null for a missing setting, an empty path or a file that doesn't load, and the
        // fallback then plays. The sound isn't cached, because "custom" can mean another file
        // after setCustom.
        std::shared_ptr<Sound> sound;
        if (path && !path->empty())
            sound = fileSound(*path);
        if (sound)
            start(sound);
        else
            playNamed(fallbackName);
        return;
    }
    playNamed(name);
}

// The name a user's choice stands for: "theme" becomes the theme's own sound.
std::string resolveTheme(const std::string& name, const std::function<OverlayTheme()>& theme)
{
    // The theme comes as a callback, so it is built only when the name asks for it.
    return name == "theme" ? themeSound(theme()) : name;
}

// Only a regular "sound-…" file directly in our folder, never through a symbolic link.
bool isOurSoundFile(const std::string& path, const fs::path& folder)
{
    std::error_code ec;
    fs::path p(path);
    if (!p.filename().string().starts_with("sound-"))
        return false;
    // symlink_status doesn't follow links, so a link is judged as a link and refused.
    if (!fs::is_regular_file(fs::symlink_status(p, ec)))
        return false;
    // Both folders are made canonical before they are compared, so different spellings of one
    // folder match. If either can't be resolved, the file doesn't count as ours.
    fs::path parent = fs::canonical(p.parent_path(), ec);
    if (ec)
        return false;
    fs::path ours = fs::canonical(folder, ec);
    return !ec && parent == ours;
}

// The file's extension when it is a short run of letters and digits, else "audio".
std::string extensionOf(const fs::path& path)
{
    std::string ext = path.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // "song.mp3" gives "mp3", while "song.m~3" gives "audio". The lambda takes an unsigned char
    // because isalnum is undefined for the negative values that bytes outside ASCII can have.
    bool plain = !ext.empty() && ext.size() <= 10
        && std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c); });
    return plain ? ext : "audio";
}

} // namespace

void playForOverlay(const OverlayTheme* theme)
{
    if (isToolRun())
        return;
    std::string name = stringSetting(soundKey).value_or(fallbackName);
    // Resolved here against the given theme, since play() would look "theme" up in the settings
    // and could pick another theme's sound.
    name = resolveTheme(name, [&] {
        return theme ? *theme : OverlayTheme::forNextOverlay(nullptr, std::chrono::system_clock::now());
    });
    // The pause comes before play(), ahead of a Spotify track that play() may start; the flag
    // tells pauseAll of that case.
    if (settings().boolean(pauseMusicKey))
        MusicControl::pauseAll(name == "spotify");
    play(name);
}

void play(const std::optional<std::string>& name)
{
    // Runs before the check for "None", so choosing silence also ends what was playing.
    stop();
    if (!name || *name == "None")
        return;
    std::string resolved = resolveTheme(*name, [] {
        // A direct play takes the theme from the settings, "midnight" when unset. "random" names
        // no single theme, so "aurora" stands in for it.
        std::string id = stringSetting("theme").value_or("midnight");
        return OverlayTheme::named(id == "random" ? "aurora" : id);
    });
    playResolved(resolved);
}

void stop()
{
    State& s = state();
    if (s.current) {
        s.current->stop();
        // Drops only this reference; a cached sound stays in the cache for its next play.
        s.current.reset();
    }
    if (s.startSound) {
        s.startSound->stop();
        s.startSound.reset();
    }
    if (s.startedSpotify) {
        // Cleared first, so a second stop() doesn't pause Spotify again.
        s.startedSpotify = false;
        MusicControl::pauseSpotify();
    }
}

void playStart(const std::string& themeID)
{
    // Only a stored "None" silences the chime: an unset sound compares unequal, and the chime
    // plays.
    if (stringSetting(soundKey) == std::optional<std::string>("None"))
        return;
    const auto& starts = ChimeSynth::starts();
    auto chime = starts.find(themeID);
    if (chime == starts.end())
        return;
    State& s = state();
    // The prefix keeps start chimes apart from playNamed's entries, which are cached under the
    // bare name.
    std::string key = "start:" + themeID;
    std::shared_ptr<Sound> sound;
    if (auto cached = s.cache.find(key); cached != s.cache.end())
        sound = cached->second;
    else
        sound = chimeSound(chime->second);
    if (!sound) {
        s.cache.erase(key);
        return;
    }
    s.cache[key] = sound;
    // Chimes play at four fifths of the set volume: with the default, 0.8 × 0.8 = 0.64.
    sound->setVolume(float(volumeSetting(defaultVolume) * 0.8));
    sound->play();
    // A repeated call for one theme gets the same cached object, and stopping that would silence
    // what play() has just started.
    if (s.startSound && s.startSound != sound)
        s.startSound->stop();
    s.startSound = sound;
}

// The order protects the old choice: the file is checked and copied before any setting changes,
// and the old copy is deleted last, once the settings name the new one.
std::optional<std::string> setCustom(const std::string& path)
{
    std::error_code ec;
    fs::path source(path);
    if (!fs::is_regular_file(source, ec))
        return "That isn't a file that can be imported.";
    try {
        (void)Sound::fromFile(path, Sound::Source::Reference);
    } catch (const AudioError& e) {
        log.info("refused a custom sound: {}", e.what());
        return "That file isn't a sound Ovra can play.";
    }
    fs::path folder = folders::applicationSupport();
    fs::create_directories(folder, ec);
    if (ec)
        return "Ovra couldn't make its folder for sounds: " + ec.message() + ".";
    // A name of its own, also for two imports within one second.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string ext = extensionOf(source);
    fs::path dest;
    for (int n = 1;; ++n) {
        std::string name = "sound-" + std::to_string(seconds) + (n > 1 ? "-" + std::to_string(n) : "") + "." + ext;
        dest = folder / name;
        ec.clear();
        // With copy_options::none an existing destination is an error, so no earlier copy is
        // overwritten. Only that error moves on to the next name: "sound-1700000000.mp3", then
        // "sound-1700000000-2.mp3", giving up after number 1000.
        if (fs::copy_file(source, dest, fs::copy_options::none, ec))
            break;
        if (ec != std::errc::file_exists || n >= 1000)
            return "Ovra couldn't copy the sound: " + ec.message() + ".";
    }
    auto previous = stringSetting(customSoundPathKey);
    settings().set(customSoundPathKey, dest.string());
    settings().set(customSoundNameKey, source.stem().string());
    // A previous path outside our folder is left alone. A failed removal is ignored, since the new
    // sound is already in place.
    if (previous && !previous->empty() && *previous != dest.string() && isOurSoundFile(*previous, folder))
        fs::remove(*previous, ec);
    return std::nullopt;
}

// A track started in Spotify isn't counted, as only the two Sound objects are asked.
bool isPlaying()
{
    const State& s = state();
    return (s.current && s.current->isPlaying()) || (s.startSound && s.startSound->isPlaying());
}

// Assets already cached go on playing from the cache, since playNamed looks there before it asks
// the resolver.
void setAssetResolver(std::function<std::optional<std::string>(const std::string& id)> resolver)
{
    state().assets = std::move(resolver);
}

} // namespace ovra::OverlaySounds
