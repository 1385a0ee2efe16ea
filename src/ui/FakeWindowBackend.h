#pragma once

#include "ui/WindowBackend.h"

#include <QImage>

#include <map>
#include <atomic>
#include <mutex>

namespace ovra {

class FakeWindow;

// Windows that only record what happens to them, and screens a test sets. The tests and the
// captures (`--snapshot`, `--phases`) draw on it: its windows are never mapped, `present` keeps the
// frame (`FakeWindow::lastFrame()`), and a `Window` on it ticks its frame clock on whatever main
// loop runs, the real one included.
class FakeWindowBackend : public WindowBackend {
public:
    // One 1440 × 900 screen at scale 2.
    FakeWindowBackend();
    explicit FakeWindowBackend(std::vector<Screen> screens);
    ~FakeWindowBackend() override;

    std::unique_ptr<NativeWindow> createWindow(const WindowOptions& options) override;
    std::vector<Screen> screens() const override { return screens_; }
    std::optional<Screen> mainScreen() const override;
    std::optional<Screen> screenUnderPointer() const override;
    // The picture set for the screen (by id), else nothing.
    std::optional<Image> grabScreen(const Screen& screen) override;
    Point pointerPosition() const override;
    unsigned pressedMouseButtons() const override { return buttons_.load(); }
    bool isCompositing() const override { return compositing_; }

    // Test controls.
    void setScreens(std::vector<Screen> screens); // notifies observers
    // Safe from any thread.
    void setPointer(Point p);
    void setPressedMouseButtons(unsigned mask) { buttons_.store(mask); }
    void setScreenPicture(const std::string& screenId, Image picture) { pictures_[screenId] = std::move(picture); }
    int grabs() const { return grabs_; }
    void setCompositing(bool on) { compositing_ = on; }
    // The keyboard goes to a window that isn't ours, as a window manager moves it.
    void focusElsewhere();
    const std::vector<FakeWindow*>& windows() const { return windows_; }

private:
    friend class FakeWindow;
    std::vector<Screen> screens_;
    mutable std::mutex pointerMutex_;
    Point pointer_;
    std::atomic<unsigned> buttons_ = 0;
    std::map<std::string, Image> pictures_;
    int grabs_ = 0;
    std::vector<FakeWindow*> windows_;
    bool compositing_ = true;
};

class FakeWindow : public NativeWindow {
public:
    FakeWindow(FakeWindowBackend& backend, WindowOptions options);
    ~FakeWindow() override;

    void show() override { visible_ = true; }
    void hide() override;
    bool isVisible() const override { return visible_; }
    void setFrame(const Rect& frame) override;
    Rect frame() const override { return options_.frame; }
    void setLevel(WindowLevel level) override { options_.level = level; }
    WindowLevel level() const override { return options_.level; }
    void setAlpha(double alpha) override { alphas_.push_back(alpha); }
    double alpha() const override { return alphas_.empty() ? 1 : alphas_.back(); }
    void setClickThrough(std::vector<Rect> regions) override { clickThrough_ = std::move(regions); }
    void setIgnoresPointer(bool ignores) override { ignoresPointer_ = ignores; }
    void setCursor(CursorShape shape) override { cursor_ = shape; }
    void makeKey() override;
    bool isKey() const override { return key_; }
    double scale() const override { return scale_; }
    bool present(const Image& frame, const std::vector<Rect>& damagedPixels) override;
    void setEventHandler(std::function<void(const WindowEvent&)> handler) override { handler_ = std::move(handler); }
    void setParent(NativeWindow* parent) override { options_.parent = parent; }
    NativeWindow* parent() const override { return options_.parent; }
    void setShape(std::optional<Path> shape) override { shape_ = std::move(shape); }
    void setCloseRequestHandler(std::function<void()> handler) override { closeHandler_ = std::move(handler); }

    // Test controls and records.
    const std::optional<Path>& shape() const { return shape_; }
    // As the window manager's close button does.
    void requestClose();
    void setScale(double s) { scale_ = s; }
    void send(const WindowEvent& event) { if (handler_) handler_(event); }
    // Whether a click at p (window points) reaches the window.
    bool takesClickAt(Point p) const;
    const WindowOptions& options() const { return options_; }
    const std::vector<double>& alphaHistory() const { return alphas_; }
    CursorShape cursor() const { return cursor_; }
    int presentedFrames() const { return presented_; }
    // What the window shows after the last present.
    Image lastFrame() const { return Image(screen_, shownScale_); }
    // The pixels the last present changed.
    const std::vector<Rect>& lastDamage() const { return lastDamage_; }

private:
    friend class FakeWindowBackend;
    FakeWindowBackend* backend_;
    WindowOptions options_;
    bool visible_ = false;
    bool key_ = false;
    bool ignoresPointer_ = false;
    CursorShape cursor_ = CursorShape::Arrow;
    double scale_ = 1;
    std::vector<double> alphas_;
    std::vector<Rect> clickThrough_;
    int presented_ = 0;
    QImage screen_; // what the window shows
    double shownScale_ = 1;
    std::vector<Rect> lastDamage_;
    std::optional<Path> shape_;
    std::function<void(const WindowEvent&)> handler_;
    std::function<void()> closeHandler_;
};

} // namespace ovra
