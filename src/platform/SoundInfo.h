#pragma once

#include <optional>
#include <string>

namespace ovra {

// What a sound file holds, read with FFmpeg's demuxers (WAV, CAF, MP3, M4A and AAC only, from
// local files only).
namespace SoundInfo {

// The length in seconds (frames ÷ sample rate); nothing when the file isn't such a sound or its
// sample rate isn't above 0.
std::optional<double> seconds(const std::string& path);

} // namespace SoundInfo

} // namespace ovra
