/*
 * Turns views into picture files, with two ways to get the picture. windowFrame() hosts the view
 * in a fake window, lets the main loop run and takes the last presented frame, while
 * rendererImage() draws it without a window; both hide the text caret. png() or jpeg() then makes
 * the bytes, and save() or saveQuietly() writes them. A failed picture travels along as an empty
 * optional and is reported at the save, so a caller can go on to the next one.
 */
#include "capture/SnapshotCapture.h"

#include "calendar/auth/CalendarAuth.h"
#include "menu/LaunchAtLogin.h"
#include "menu/MenuSettingsView.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/PngEncoding.h"
#include "theme-rendering/ThemeRendering.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Image.h"
#include "ui/Window.h"
#include "ui/views/CaretVisibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace ovra::SnapshotCapture {

namespace {

constexpr Size rendererPoints{1440, 900};

// The one screen the capture windows open on: the size of the captures, at the capture's scale (at
// scale 1 a window's frame is as many pixels as it has points).
std::vector<Screen> captureScreens(double scale)
{
    return {Screen{"capture", "Capture", {0, 0, 1440, 900}, {0, 0, 1440, 900}, scale, true}};
}

} // namespace

std::string fileIn(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

void createFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    try {
        files::makeFolders(folder, 0755);
    } catch (const std::exception&) {
        // Each write into it then says what failed.
    }
}

// The first dot is refused by itself, which rules out ".", ".." and hidden files; "my/theme" fails
// at the slash. The ranges are compared as plain characters, so the result doesn't depend on the
// locale and accented letters fail.
bool namesAFile(const std::string& id)
{
    if (id.empty() || id.front() == '.')
        return false;
    for (char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

void skipTheme(const std::string& id)
{
    std::fprintf(stderr, "Left out the theme \"%s\": its id can't name a file.\n", id.c_str());
}

CaptureWindow::CaptureWindow(const View& view, Size points, double scale)
    : backend_(std::make_unique<FakeWindowBackend>(captureScreens(scale)))
{
    WindowOptions options;
    options.frame = {0, 0, points.width, points.height};
    options.style = WindowStyle::Borderless;
    window_ = std::make_unique<Window>(*backend_, options);
    // The host keeps this builder after the constructor has returned, so it holds copies of the
    // view and the size, not references.
    host_ = std::make_unique<ViewHost>(
        [view, points] {
            return view.frame(points.width, points.height).environment(caretVisibility, CaretVisibility::Hidden);
        },
        points);
    // Attached before the window is shown and updated right after, so the view is built before the
    // main loop runs.
    host_->attach(*window_);
    window_->show();
    host_->update();
}

// The host lets go of the window before it is hidden. The members are then destroyed in reverse
// order, host, window, backend, so the window doesn't outlive the backend it was made with.
CaptureWindow::~CaptureWindow()
{
    host_->detach();
    window_->hide();
}

std::optional<Image> CaptureWindow::frame() const
{
    // The cast relies on the window coming from backend_, which is a FakeWindowBackend; another
    // backend would make it invalid.
    auto& fake = static_cast<const FakeWindow&>(window_->native());
    if (fake.presentedFrames() == 0)
        return std::nullopt;
    Image frame = fake.lastFrame();
    if (frame.isNull())
        return std::nullopt;
    return frame;
}

void runLoopFor(double seconds)
{
    MainLoop::main().runFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
}

std::optional<Image> windowFrame(const View& view, Size points, double settleSeconds)
{
    CaptureWindow window(view, points);
    // The window's frame clock runs on the main loop, so the loop has to run before the frame is
    // read.
    runLoopFor(settleSeconds);
    return window.frame();
}

std::optional<Image> rendererImage(const View& view, double scale)
{
    Image image = ThemeRendering::renderStill(view.environment(caretVisibility, CaretVisibility::Hidden), rendererPoints, scale);
    if (image.isNull())
        return std::nullopt;
    return image;
}

Meeting meeting(const std::string& id, const std::string& title, SystemTime start)
{
    Meeting m;
    m.id = id;
    m.title = title;
    m.start = start;
    m.end = start + std::chrono::seconds(1800);
    m.joinURL = "https://meet.google.com/";
    m.attendeeCount = 6;
    m.calendarName = "Work";
    m.triggersOverlay = true;
    m.isOrganizer = true;
    return m;
}

// Keys count as readable and swipes as not, whatever the machine has, but the sign-in state and
// the launch-at-login switch are the real ones. An empty dismiss is passed on as it is. The
// scheduler is held as a bare pointer and must outlive the view.
View menuSettingsPage(Scheduler* scheduler, const OverlayTheme& theme, std::function<void()> dismiss)
{
    MenuSettingsView page;
    page.auth = &CalendarAuth::shared();
    page.scheduler = scheduler;
    page.theme = theme;
    page.onSignIn = [](CalendarProvider) -> Task<void> { co_return; };
    page.onAppearance = [] {};
    page.onDismiss = std::move(dismiss);
    page.onQuit = [] {};
    page.keysReadable = [] { return true; };
    page.swipesReadable = [] { return false; };
    page.launchAtLogin = LaunchAtLogin::isEnabled();
    return page.body();
}

// Starts from premultiplied pixels. If one of them isn't fully opaque, the alpha is divided out
// again, because PNG stores straight colour; an opaque picture skips that work.
std::optional<std::string> png(const Image& image)
{
    if (image.isNull())
        return std::nullopt;
    int w = image.pixelWidth(), h = image.pixelHeight();
    std::vector<std::uint8_t> pixels = image.premultipliedRGBA();
    bool opaque = true;
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255) {
            opaque = false;
            break;
        }
    if (!opaque) {
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
            unsigned a = pixels[i + 3];
            // Alpha 0 would divide by zero, and at 255 the premultiplied and the straight value
            // are the same.
            if (a == 0 || a == 255)
                continue;
            // Adding half of the alpha rounds to the nearest value: 64 at alpha 128 becomes (16320
            // + 64) / 128 = 128. The cap is for a colour above its alpha: 130 at 128 would give
            // 259 and wrap round in a byte.
            for (int c = 0; c < 3; ++c)
                pixels[i + c] = std::uint8_t(std::min(255u, (pixels[i + c] * 255u + a / 2) / a));
        }
    }
    return PngEncoding::encode(pixels.data(), w, h, w * 4, !opaque);
}

std::optional<std::string> jpeg(const Image& image, int quality)
{
    std::vector<std::uint8_t> bytes = image.jpegData(quality);
    if (bytes.empty())
        return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

bool saveQuietly(const std::string& folder, const std::string& name, const std::optional<std::string>& bytes, const char* why)
{
    // The reason given by the caller is for missing bytes only; a failed write is reported with
    // the exception's own text.
    if (!bytes) {
        std::fprintf(stderr, "Didn't write %s: %s.\n", name.c_str(), why);
        return false;
    }
    try {
        files::writeAtomically(fileIn(folder, name), *bytes, 0644);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Couldn't write %s: %s.\n", name.c_str(), e.what());
        return false;
    }
    return true;
}

bool save(const std::string& folder, const std::string& name, const std::optional<std::string>& bytes, const char* why)
{
    if (!saveQuietly(folder, name, bytes, why))
        return false;
    std::printf("Wrote %s\n", name.c_str());
    // Standard output may be buffered, so the flush lets a reader follow the files as they are
    // written.
    std::fflush(stdout);
    return true;
}

bool renderInWindow(const View& view, Size points, const std::string& folder, const std::string& name)
{
    std::optional<Image> frame = windowFrame(view, points);
    // Keeps two failures apart: a window that presented nothing, and a frame that png() gave no
    // bytes for.
    if (!frame)
        return save(folder, name, std::nullopt, "the window showed no frame");
    return save(folder, name, png(*frame), "its picture couldn't be encoded");
}

} // namespace ovra::SnapshotCapture
