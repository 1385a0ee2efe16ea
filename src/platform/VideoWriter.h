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
    // When set, keeps the bytes alive and unchanged for as long as it lives: the writer holds it
    // until the frame is encoded instead of copying the bytes.
    std::shared_ptr<const void> owner;
};

// Writes frames into an H.264 MP4 file at a fixed frame rate. Frames are appended by number from one
// thread; a worker converts, encodes and writes them, and a caller that outruns it waits for a free
// frame or, when it can't wait, drops the frame. Frame n is shown from n / fps seconds until the next
// appended frame.
class VideoWriter {
public:
    // What `append` does when every pooled frame is still waiting for the encoder.
    enum class WhenBusy {
        Wait, // a caller that renders frames loses nothing by waiting
        Drop, // a live capture can't wait: the frame before shows on (counted in `dropped`)
    };

    struct Settings {
        int width = 1920;
        int height = 1200;
        int fps = 30;
        std::int64_t bitrate = 4'500'000;
        // Frames copied and waiting for the encoder, each width × height × 4 bytes.
        int pooledFrames = 4;
        WhenBusy whenBusy = WhenBusy::Wait;
    };

    // Null when the file, the encoder or the writing can't be started (nothing is printed).
    static std::unique_ptr<VideoWriter> create(const std::string& path, const Settings& settings);
    // Releasing a writer doesn't finish its file.
    ~VideoWriter();

    // Copies the image into a pooled frame, or holds its owner (waiting for one to be free, or
    // dropping the image when none is and the writer doesn't wait), and queues it; an image of
    // another size is scaled to the frame. Frame numbers must increase; once writing failed, or after `finish`, frames are dropped
    // at once. True when the frame was queued.
    bool append(const VideoFrame& image, std::int64_t frame);

    // Writes what is queued and completes the file. False, after printing "Video error: " and the
    // reason to standard error, when the file couldn't be completed.
    bool finish();

    // Why writing failed; empty while it goes well.
    std::string error() const;

    // Frames dropped because no pooled frame was free.
    int dropped() const;

    struct State;

private:
    explicit VideoWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ovra
