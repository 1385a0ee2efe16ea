/*
 * Keeps a map from output name to its rectangle, read over a private X connection. The constructor
 * subscribes to RandR events, fills the map and has a socket notifier call drain, which rereads it
 * and reports only real differences. A mutex guards the map alone, so frame can look up a
 * rectangle while read is talking to the server.
 */
#include "ui/RandrOutputs.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef None
#undef Bool
#undef Status

namespace ovra {

namespace {
Log log("ui.windows");
}

struct RandrOutputs::Connection {
    Display* display = nullptr;
    int eventBase = 0;
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

RandrOutputs::RandrOutputs(const std::string& display, std::function<void()> changed)
    : connection_(std::make_unique<Connection>()), changed_(std::move(changed))
{
    if (display.empty())
        return;
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return;
    connection_->display = d;
    int errorBase = 0, major = 0, minor = 0;
    // Version 1.1 is turned away and 1.2 accepted, the first with the outputs and crtcs that read
    // asks for.
    if (!XRRQueryExtension(d, &connection_->eventBase, &errorBase) || !XRRQueryVersion(d, &major, &minor) ||
        (major == 1 && minor < 2)) {
        log.info("no RandR 1.2 on {}; screens follow Qt alone", display);
        XCloseDisplay(d);
        // Cleared so that Connection's destructor does not close the display a second time.
        connection_->display = nullptr;
        return;
    }
    // Subscribing before the first read means a change made in between still arrives as an event.
    XRRSelectInput(d, DefaultRootWindow(d), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    read();
    XFlush(d);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(d), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
}

// Members go in reverse order of declaration, so the notifier stops watching the socket before the
// connection closes it.
RandrOutputs::~RandrOutputs() = default;

bool RandrOutputs::frame(const std::string& output, PixelRect& out) const
{
    std::lock_guard lock(mutex_);
    auto it = frames_.find(output);
    if (it == frames_.end())
        return false;
    out = it->second;
    return true;
}

void RandrOutputs::drain()
{
    Display* d = connection_->display;
    bool any = false;
    // Xlib may already hold queued events the socket no longer signals: read until none is pending.
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        // Xlib caches the screen's size and configuration; this brings them up to date with the
        // event.
        if (e.type == connection_->eventBase + RRScreenChangeNotify)
            XRRUpdateConfiguration(&e);
        any = true;
    }
    if (!any)
        return;
    // Both lambdas release the mutex on return: read locks it itself, and changed_ may call frame
    // without deadlock.
    auto before = [&] {
        std::lock_guard lock(mutex_);
        return frames_;
    }();
    read();
    bool differs = [&] {
        std::lock_guard lock(mutex_);
        return frames_ != before;
    }();
    if (differs && changed_)
        changed_();
}

void RandrOutputs::read()
{
    Display* d = connection_->display;
    std::map<std::string, PixelRect> frames;
    // If the resources can't be had, the map ends up empty rather than keeping old rectangles.
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d))) {
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* output = XRRGetOutputInfo(d, resources, resources->outputs[i]);
            if (!output)
                continue;
            // The dummy driver reports its outputs disconnected while they show a mode: the crtc counts.
            if (output->crtc) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, output->crtc)) {
                    if (crtc->mode && crtc->width > 0 && crtc->height > 0)
                        frames[std::string(output->name, output->nameLen)] = {crtc->x, crtc->y, int(crtc->width),
                                                                           int(crtc->height)};
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeOutputInfo(output);
        }
        XRRFreeScreenResources(resources);
    }
    std::lock_guard lock(mutex_);
    frames_ = std::move(frames);
}

} // namespace ovra
