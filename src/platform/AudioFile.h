#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra {

// Why a file or bytes can't be read as sound ("no audio in the file").
class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decoder of one audio file (WAV, AIFF, CAF, MP3, M4A/AAC, FLAC, …) that gives its sound as
// 16-bit interleaved stereo at 44100 Hz, a piece at a time, so nothing decodes a whole song at
// once. Reads only local files or bytes in memory. One thread at a time.
class AudioFile {
public:
    static constexpr int sampleRate = 44100;
    static constexpr int channels = 2;

    // Throws an AudioError saying why when the file can't be read as sound.
    static std::unique_ptr<AudioFile> open(const std::string& path);
    // The same over bytes in memory, shared with the caller.
    static std::unique_ptr<AudioFile> open(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Seconds, from the container (0 when it doesn't say).
    double duration() const;
    // Decodes up to `frames` frames into `out` (2 × frames samples); fewer only at the end.
    std::size_t read(std::int16_t* out, std::size_t frames);

    struct State;

private:
    explicit AudioFile(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ovra
