/*
 * Listens for raw key events on its own X connection and hands the caller the kind of key, whether
 * it went down, and a time that doesn't wrap. Opening checks the display and the extension first,
 * then the object owns the connection. The main loop's watch drives the reading, so the handler is
 * called from there.
 */
#include "platform/GlobalKeys.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <array>
#include <cstdlib>

namespace ovra {

namespace {

const Log log("hotkey");

class XInputKeys final : public GlobalKeys {
public:
    XInputKeys(Display* display, int opcode, MainLoop& loop, Handler handler)
        : display_(display), opcode_(opcode), handler_(std::move(handler))
    {
        int first = 0, last = 0;
        XDisplayKeycodes(display_, &first, &last);
        // The key map is read once, from the first group and unshifted level, so a held Shift
        // doesn't change a key's kind.
        for (int code = first; code <= last && code < 256; ++code)
            kinds_[code] = kindOf(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0));
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        // Sends the selection now; otherwise it could wait in Xlib's output buffer while the loop
        // waits for events.
        XFlush(display_);
        watch_ = loop.watchReadable(ConnectionNumber(display_), [this] { read(); });
    }
    ~XInputKeys() override
    {
        // The watch ends first, because closing the display closes the descriptor it watches.
        watch_.stop();
        XCloseDisplay(display_);
    }

private:
    static Key kindOf(KeySym sym)
    {
        switch (sym) {
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_ISO_Level3_Shift:  // AltGr
            return Key::Alt;
        case XK_Shift_L:
        case XK_Shift_R: return Key::Shift;
        case XK_Control_L:
        case XK_Control_R: return Key::Control;
        case XK_Super_L:
        case XK_Super_R:
        case XK_Hyper_L:
        case XK_Hyper_R:
        case XK_Meta_L:
        case XK_Meta_R: return Key::Super;
        default: return Key::Other;
        }
    }

    // Milliseconds since the first event, which itself gives 0. The unsigned difference survives a
    // wrap of the server's 32-bit time: from 4294967290 to 4 is 10.
    std::int64_t unwrap(Time time)
    {
        auto t = static_cast<std::uint32_t>(time);
        if (started_)
            elapsed_ += static_cast<std::uint32_t>(t - last_);  // wraps every 49.7 days
        started_ = true;
        last_ = t;
        return elapsed_;
    }

    void read()
    {
        // Empties the queue in one go: Xlib may have read several events already, and those no
        // longer make the descriptor readable.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display_, cookie))
                continue;
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                auto* raw = static_cast<XIRawEvent*>(cookie->data);
                Key key = raw->detail >= 0 && raw->detail < 256 ? kinds_[raw->detail] : Key::Other;
                Event e{key, cookie->evtype == XI_RawKeyPress, unwrap(raw->time)};
                // The event's values are copied by now, so the data is freed before the handler
                // runs.
                XFreeEventData(display_, cookie);
                if (handler_)
                    handler_(e);
                continue;
            }
            XFreeEventData(display_, cookie);
        }
    }

    Display* display_;
    int opcode_;
    Handler handler_;
    std::array<Key, 256> kinds_{};
    FdWatch watch_;
    bool started_ = false;
    std::uint32_t last_ = 0;
    std::int64_t elapsed_ = 0;
};

} // namespace

std::unique_ptr<GlobalKeys> GlobalKeys::open(MainLoop& loop, Handler handler)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    Display* display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    int opcode = 0, event = 0, error = 0;
    // Goes in as the version this client wants and comes back as the one the server supports.
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2) {
        log.warning("The display has no XInput 2; the double Alt tap is off");
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XInputKeys>(display, opcode, loop, std::move(handler));
}

} // namespace ovra
