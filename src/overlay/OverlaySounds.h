#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ovra {

struct OverlayTheme;

// What the user hears with a meeting's overlay: the user's or the theme's sound when it opens, the
// theme's start chime at the start, silence when it closes. Names are those of
// themes/OverlaySounds.h plus "None", "theme", "spotify" and "custom". Main thread.
namespace OverlaySounds {

// The settings the overlay's sound reads; the meeting start section sets them.
inline constexpr const char* soundKey = "sound";
inline constexpr const char* soundVolumeKey = "soundVolume";
inline constexpr const char* pauseMusicKey = "pauseMusic";
inline constexpr const char* customSoundPathKey = "customSoundPath";
inline constexpr const char* customSoundNameKey = "customSoundName";

// The overlay of a meeting became active with `theme` (none: the theme the next overlay would
// use): pauses the music when the user asks for it, then plays the user's sound.
void playForOverlay(const OverlayTheme* theme);
// Stops what plays, then plays the name; nothing or "None" stays silent.
void play(const std::optional<std::string>& name);
// Stops the overlay sound and the start chime, and pauses Spotify when the sound started it.
void stop();
// The theme's start chime, when it has one and the user's sound isn't "None".
void playStart(const std::string& themeID);

// Makes a copy of the file the custom sound. Nothing on success; otherwise a sentence for the
// user, and the previous custom sound stays.
std::optional<std::string> setCustom(const std::string& path);

// Whether the overlay sound or the start chime still sounds.
bool isPlaying();

// Where an uploaded sound asset's file is; until one is installed, "asset:" names play nothing.
void setAssetResolver(std::function<std::optional<std::string>(const std::string& id)> resolver);

} // namespace OverlaySounds

} // namespace ovra
