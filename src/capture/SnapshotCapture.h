#pragma once

#include "calendar/Meeting.h"
#include "calendar/Meeting.h"
#include "platform/Geometry.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

class FakeWindow;
class FakeWindowBackend;
class Image;
class Scheduler;
class ViewHost;
class Window;
struct OverlayTheme;

// What the captures share: the folder and its file names, the two ways a view becomes a picture,
// the encodings and the "Wrote" line. Main thread.
namespace SnapshotCapture {

// The file's path in the capture folder ("" is the current folder).
std::string fileIn(const std::string& folder, const std::string& name);
// Makes the folder and its missing parents; a failure shows later, as failed writes.
void createFolder(const std::string& folder);
// Whether a theme id can name a file in the folder: one path component of [A-Za-z0-9._-] that
// doesn't start with a dot. Custom ids come from outside (the online library, the connector).
bool namesAFile(const std::string& id);
// Says on standard error that the theme is left out because its id can't name a file.
void skipTheme(const std::string& id);

// A borderless window of the fake backend, never mapped, at `scale` (1: as many pixels as points),
// hosting a view framed at `points`; shown from the start. Its frame clock runs on the main loop.
class CaptureWindow {
public:
    CaptureWindow(const View& view, Size points, double scale = 1);
    ~CaptureWindow();
    CaptureWindow(const CaptureWindow&) = delete;
    CaptureWindow& operator=(const CaptureWindow&) = delete;

    // The window's composited frame as last presented; nothing before the first.
    std::optional<Image> frame() const;
    ViewHost& host() { return *host_; }
    Window& window() { return *window_; }

private:
    std::unique_ptr<FakeWindowBackend> backend_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<ViewHost> host_;
};

// Runs the main loop for that many seconds.
void runLoopFor(double seconds);

// The window capture's picture: the view framed at `points` in a borderless window of the fake
// backend that is never mapped, at scale 1, shown while the main loop runs `settle`; the window's
// composited frame. Nothing when the window presented no frame.
std::optional<Image> windowFrame(const View& view, Size points, double settleSeconds = 0.6);
// The image-renderer capture's picture: the view framed at 1440 × 900 points rendered at `scale`
// with no window, in a host of its own. Nothing when the renderer gives no picture.
std::optional<Image> rendererImage(const View& view, double scale = 1);

// The captures' meeting: a 30-minute video meeting of six people on the "Work" calendar, which
// the user organises, starting at `start`.
Meeting meeting(const std::string& id, const std::string& title, SystemTime start);

// The menu's settings page as the captures show it: the shared sign-in state, the scheduler and the
// theme, sign-in and appearance doing nothing, `dismiss` closing it.
View menuSettingsPage(Scheduler* scheduler, const OverlayTheme& theme, std::function<void()> dismiss);

// PNG bytes of the picture (opaque pictures without alpha); nothing for a null picture.
std::optional<std::string> png(const Image& image);
// JPEG bytes at quality 0–100; nothing for a null picture.
std::optional<std::string> jpeg(const Image& image, int quality);

// Writes the bytes as the file in the folder and prints "Wrote {name}"; when there are no bytes
// (`why` says what failed) or the write fails, one sentence on standard error instead. Whether the
// file was written.
bool save(const std::string& folder, const std::string& name, const std::optional<std::string>& bytes,
          const char* why = "no picture came out");
// The same without the "Wrote" line (files the run only needs itself, and the menu-bar icons).
bool saveQuietly(const std::string& folder, const std::string& name, const std::optional<std::string>& bytes,
                 const char* why = "no picture came out");
// The window capture: windowFrame, then PNG, then save.
bool renderInWindow(const View& view, Size points, const std::string& folder, const std::string& name);

} // namespace SnapshotCapture

} // namespace ovra
