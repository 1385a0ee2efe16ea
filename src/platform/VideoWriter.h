#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ovra {

// Premultiplied BGRA pixels (already over black where they are translucent), as the renderers give them.
struct VideoFrame {
    const std::uint8_t* bytes = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
};

// Writes frames into an H.264 MP4 file at a fixed frame rate. Frames are appended by number from one
// thread; a worker converts, encodes and writes them, and a caller that outruns it waits for a free
// frame. Frame n is shown from n / fps seconds until the next appended frame.
class VideoWriter {
public:
    struct Settings {
        int width = 1920;
        int height = 1200;
        int fps = 30;
        std::int64_t bitrate = 4'500'000;
    };

    // Null when the file, the encoder or the writing can't be started (nothing is printed).
    static std::unique_ptr<VideoWriter> create(const std::string& path, const Settings& settings);
    // Releasing a writer doesn't finish its file.
    ~VideoWriter();

    // Copies the image into a pooled frame (waiting for one to be free) and queues it; an image of
    // another size is scaled to the frame. Frame numbers must increase; once writing failed, or after
    // `finish`, frames are dropped at once.
    void append(const VideoFrame& image, std::int64_t frame);

    // Writes what is queued and completes the file. False, after printing "Video error: " and the
    // reason to standard error, when the file couldn't be completed.
    bool finish();

    // Why writing failed; empty while it goes well.
    std::string error() const;

    struct State;

private:
    explicit VideoWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ovra
