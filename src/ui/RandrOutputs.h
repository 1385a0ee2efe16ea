#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QSocketNotifier;

namespace ovra {

// Each connected output's rectangle on the root, in X pixels, read from RandR on a connection of
// its own. Qt's screens miss mode changes on some servers (their geometry stays at the old mode);
// these rectangles follow every RandR change.
class RandrOutputs {
public:
    struct PixelRect {
        int x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const PixelRect&, const PixelRect&) = default;
    };

    // `changed` runs on the main thread after the outputs' rectangles changed. Without RandR on the
    // display the map stays empty.
    RandrOutputs(const std::string& display, std::function<void()> changed);
    ~RandrOutputs();
    RandrOutputs(const RandrOutputs&) = delete;
    RandrOutputs& operator=(const RandrOutputs&) = delete;

    // The rectangle of the output with that name (xrandr's), when it shows a mode.
    bool frame(const std::string& output, PixelRect& out) const;

private:
    void read();
    void drain();

    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> changed_;
    mutable std::mutex mutex_;
    std::map<std::string, PixelRect> frames_;
};

} // namespace ovra
