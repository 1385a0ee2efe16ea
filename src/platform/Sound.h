#pragma once

#include "platform/AudioFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovra {

// A sound to play through the desktop's sound server: WAV (or any audio file's) bytes, a file read
// into memory or by reference, or one of the system sounds by name. The volume is applied to the
// samples. Without a sound server it plays silence (and says so once in the log). Main thread.
class Sound {
public:
    enum class Source { Copy, Reference };

    // Throw an AudioError saying why when the bytes or the file aren't sound.
    static std::shared_ptr<Sound> fromData(std::vector<std::uint8_t> bytes);
    static std::shared_ptr<Sound> fromFile(const std::string& path, Source source);
    // "Glass", "Hero", "Submarine", "Ping", "Purr", "Funk", "Blow", "Pop" or "Tink"; nothing else.
    static std::shared_ptr<Sound> named(const std::string& name);
    // Where the system sounds are (the build's own folder unless set).
    static void setSystemSoundFolder(std::string folder);
    static std::string systemSoundFolder();

    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    void setVolume(float volume); // clamped to 0…1
    float volume() const { return volume_; }
    double duration() const { return duration_; }
    // Plays from the start (again, when it plays already).
    void play();
    void stop();
    bool isPlaying() const;

    struct Player;

private:
    Sound() = default;
    std::unique_ptr<AudioFile> decoder() const;
    // Opens the sound once to read its length; throws when it has no samples.
    void probe();

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_; // or
    std::string path_;
    float volume_ = 1;
    double duration_ = 0;
    std::unique_ptr<Player> player_;
};

} // namespace ovra
