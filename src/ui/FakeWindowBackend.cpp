/*
 * Plays the platform's windows and screens in memory, with presented pixels copied into an image.
 * The backend lists its windows without owning them: a window takes itself off the list when
 * destroyed, and loses its pointer back if the backend goes first. Key status is a flag on each
 * window, cleared across the list before one takes it.
 */
#include "ui/FakeWindowBackend.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace ovra {

FakeWindowBackend::FakeWindowBackend()
{
    screens_ = {Screen{"fake-0", "Fake display", {0, 0, 1440, 900}, {0, 25, 1440, 875}, 2, true}};
}

FakeWindowBackend::FakeWindowBackend(std::vector<Screen> screens)
    : screens_(std::move(screens))
{
}

FakeWindowBackend::~FakeWindowBackend()
{
    for (FakeWindow* w : windows_)
        w->backend_ = nullptr;
}

std::unique_ptr<NativeWindow> FakeWindowBackend::createWindow(const WindowOptions& options)
{
    auto w = std::make_unique<FakeWindow>(*this, options);
    windows_.push_back(w.get());
    return w;
}

std::optional<Screen> FakeWindowBackend::mainScreen() const
{
    // A key window centred off every screen decides nothing: the choice falls to the primary
    // screen, then to the first in the list.
    for (FakeWindow* w : windows_)
        if (w->isKey())
            for (const auto& s : screens_)
                if (s.frame.contains(w->frame().center()))
                    return s;
    for (const auto& s : screens_)
        if (s.primary)
            return s;
    if (screens_.empty())
        return std::nullopt;
    return screens_.front();
}

std::optional<Screen> FakeWindowBackend::screenUnderPointer() const
{
    Point p = pointerPosition();
    for (const auto& s : screens_)
        if (s.frame.contains(p))
            return s;
    return std::nullopt;
}

std::optional<Image> FakeWindowBackend::grabScreen(const Screen& screen)
{
    // Counted before the lookup, so a grab that finds no picture counts too.
    ++grabs_;
    auto it = pictures_.find(screen.id);
    if (it == pictures_.end())
        return std::nullopt;
    return it->second;
}

Point FakeWindowBackend::pointerPosition() const
{
    std::lock_guard lock(pointerMutex_);
    return pointer_;
}

void FakeWindowBackend::setPointer(Point p)
{
    std::lock_guard lock(pointerMutex_);
    pointer_ = p;
}

void FakeWindowBackend::setScreens(std::vector<Screen> screens)
{
    // Stored before the call, so whatever it reaches reads the new list.
    screens_ = std::move(screens);
    screensChanged();
}

FakeWindow::FakeWindow(FakeWindowBackend& backend, WindowOptions options)
    : backend_(&backend), options_(std::move(options))
{
    // The scale of the screen the window opens on.
    for (const auto& s : backend.screens())
        if (s.frame.contains(options_.frame.origin()))
            scale_ = s.scale;
}

FakeWindow::~FakeWindow()
{
    if (!backend_)
        return;
    // Children may outlive their parent, so their links to it are cleared next rather than left
    // dangling.
    std::erase(backend_->windows_, this);
    for (FakeWindow* w : backend_->windows_)
        if (w->options_.parent == this)
            w->options_.parent = nullptr;
}

void FakeWindow::hide()
{
    visible_ = false;
    key_ = false;
}

// Children move with their parent, as the platform's child windows do.
void FakeWindow::setFrame(const Rect& frame)
{
    // Taken before the old frame is overwritten: going from x 100 to 130 gives 30, which each
    // child adds to its own x and passes on to its children. A resize in place moves none.
    double dx = frame.x - options_.frame.x, dy = frame.y - options_.frame.y;
    options_.frame = frame;
    if (dx == 0 && dy == 0)
        return;
    for (FakeWindow* w : backend_->windows_)
        if (w->options_.parent == this)
            w->setFrame({w->options_.frame.x + dx, w->options_.frame.y + dy, w->options_.frame.width,
                         w->options_.frame.height});
}

void FakeWindowBackend::focusElsewhere()
{
    for (FakeWindow* w : windows_)
        w->key_ = false;
}

void FakeWindow::makeKey()
{
    if (backend_)
        for (FakeWindow* w : backend_->windows_)
            w->key_ = false;
    key_ = true;
}

bool FakeWindow::present(const Image& frame, const std::vector<Rect>& damagedPixels)
{
    ++presented_;
    // Like a backing store: the window keeps its pixels and takes only the damaged ones.
    const QImage& pixels = frame.qt();
    if (screen_.size() != pixels.size())
        screen_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&screen_);
    // Replaces pixels, alpha included; the default mode would blend translucent ones over the old
    // frame.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const Rect& r : damagedPixels) {
        // Rounds outward so partly covered pixels are copied: x 0.5 with width 1 takes columns 0
        // and 1.
        QRect area = QRectF(r.x, r.y, r.width, r.height).toAlignedRect();
        p.drawImage(area.topLeft(), pixels, area);
    }
    p.end();
    shownScale_ = frame.scale();
    lastDamage_ = damagedPixels;
    return true;
}

bool FakeWindow::takesClickAt(Point p) const
{
    if (ignoresPointer_ || !visible_)
        return false;
    // `p` is relative to the window, so the box starts at 0,0 and not at the frame's origin.
    if (!Rect(0, 0, options_.frame.width, options_.frame.height).contains(p))
        return false;
    return std::none_of(clickThrough_.begin(), clickThrough_.end(), [&](const Rect& r) { return r.contains(p); });
}

void FakeWindow::requestClose()
{
    // A handler takes over the whole request: the window is hidden here only when none is set.
    if (closeHandler_)
        closeHandler_();
    else
        hide();
}

} // namespace ovra
