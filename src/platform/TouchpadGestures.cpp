/*
 * Turns touchpad swipes from libinput or XInput into SwipeEvents for one handler. Set-up and
 * reading run as callbacks on the gesture thread: device and display events update what is known
 * about touchpads, that knowledge picks the source, and swipe events pass through the source's own
 * decoder before delivery. Libinput wins while it has a touchpad, and XInput swipes are then
 * ignored so that one swipe isn't handled twice. The X connection also supplies the pointer
 * position that libinput's gestures lack, so it is kept even without gesture support.
 */
#include "platform/TouchpadGestures.h"

#include "platform/GestureThread.h"
#include "platform/Log.h"
#include "platform/SwipeDecoder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <libinput.h>
#include <libudev.h>
// Xlib's None would hide Source::None.
#undef None

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <unistd.h>

namespace ovra {

namespace {

const Log log("swipe");

// One touchpad can show up as several udev devices. Only the event node is of use to libinput, so
// "event5" passes and "mouse1" doesn't, even with the property set.
bool isTouchpad(udev_device* device)
{
    const char* touchpad = udev_device_get_property_value(device, "ID_INPUT_TOUCHPAD");
    const char* node = udev_device_get_devnode(device);
    const char* name = udev_device_get_sysname(device);
    return touchpad && std::strcmp(touchpad, "1") == 0 && node && name && std::strncmp(name, "event", 5) == 0;
}

// Read-only, whatever libinput asks for: the swipes are only watched, and the device is never grabbed.
int openRestricted(const char* path, int flags, void* data)
{
    (void)flags;
    (void)data;
    // libinput expects a negative errno on failure, not -1.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

void closeRestricted(int fd, void* data)
{
    (void)data;
    ::close(fd);
}

const libinput_interface inputInterface{openRestricted, closeRestricted};

class Gestures final : public TouchpadGestures {
public:
    Gestures(GestureThread& thread, Handler handler, std::function<void()> sourceChanged)
        : thread_(thread), handler_(std::move(handler)), sourceChanged_(std::move(sourceChanged))
    {
    }

    ~Gestures() override
    {
        // Sources go first, because their callbacks use the handles released below. An id of 0
        // means the source was never added.
        for (int id : {xSource_, inputSource_, monitorSource_})
            if (id)
                thread_.removeSource(id);
        // Dropping the last reference closes the open devices through closeRestricted.
        if (input_)
            libinput_unref(input_);
        if (monitor_)
            udev_monitor_unref(monitor_);
        if (udev_)
            udev_unref(udev_);
        if (display_)
            XCloseDisplay(display_);
    }

    Source source() const override { return source_.load(); }
    // A touchpad that comes later would be seen.
    bool watching() const { return monitorSource_ != 0 && input_; }

    // The root window's gestures on a connection of its own; false without XInput 2.4.
    bool openXInput()
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            return false;
        display_ = XOpenDisplay(name);
        if (!display_)
            return false;
        // The version goes in as what this client supports and comes back as what the server
        // agrees to: 2.2 is turned down, 2.4 accepted.
        int event = 0, error = 0, major = 2, minor = 4;
        if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)
            || XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 4)) {
            log.info("The display has no XInput 2.4 gestures");
            return false;  // the connection stays for the pointer's position
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_GestureSwipeBegin);
        XISetMask(bits, XI_GestureSwipeUpdate);
        XISetMask(bits, XI_GestureSwipeEnd);
        unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hierarchyBits, XI_HierarchyChanged);
        // Swipes are selected on the master devices, while XInput allows hierarchy changes to be
        // selected only for XIAllDevices.
        XIEventMask masks[] = {{XIAllMasterDevices, sizeof(bits), bits},
                               {XIAllDevices, sizeof(hierarchyBits), hierarchyBits}};
        XISelectEvents(display_, DefaultRootWindow(display_), masks, 2);
        XFlush(display_);
        // Asked after the selection, so a device that comes or goes after this query raises an
        // event.
        xTouchpad_ = displayHasTouchpad();
        xSource_ = thread_.addSource(ConnectionNumber(display_), [this] { readXInput(); });
        return xSource_ != 0;
    }

    // libinput on the touchpads there are now, and a watch for ones that come later.
    void openLibinput()
    {
        udev_ = udev_new();
        if (!udev_)
            return;
        // The "udev" group sends devices after udev's rules have run, so ID_INPUT_TOUCHPAD is
        // already set when isTouchpad looks for it. Receiving starts before the enumeration below,
        // so a touchpad plugged in between isn't missed.
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) == 0
            && udev_monitor_enable_receiving(monitor_) == 0)
            monitorSource_ = thread_.addSource(udev_monitor_get_fd(monitor_), [this] { readMonitor(); });
        // A path context has only the devices added to it by hand, hence both the enumeration and
        // the monitor.
        input_ = libinput_path_create_context(&inputInterface, nullptr);
        if (!input_) {
            log.warning("libinput couldn't be started; touchpad swipes come from the display only");
            return;
        }
        inputSource_ = thread_.addSource(libinput_get_fd(input_), [this] { readLibinput(); });
        udev_enumerate* list = udev_enumerate_new(udev_);
        udev_enumerate_add_match_subsystem(list, "input");
        udev_enumerate_add_match_property(list, "ID_INPUT_TOUCHPAD", "1");
        udev_enumerate_scan_devices(list);
        for (udev_list_entry* e = udev_enumerate_get_list_entry(list); e; e = udev_list_entry_get_next(e)) {
            // The entry's name is the device's syspath. The device made from it is a reference of
            // our own, released in each pass.
            udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(e));
            if (device && isTouchpad(device))
                addTouchpad(device);
            if (device)
                udev_device_unref(device);
        }
        udev_enumerate_unref(list);
        // The added devices report themselves as events; take them now so the source is known.
        readLibinput();
    }

    // A touchpad among the display's devices: a pointer whose touches drive the pointer (XIDependentTouch).
    bool displayHasTouchpad() const
    {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        bool found = false;
        // A touchscreen has a touch class too, but with direct touches, so the mode must be
        // checked as well as the class.
        for (int i = 0; i < count && !found; ++i)
            if (devices[i].use == XISlavePointer)
                for (int c = 0; c < devices[i].num_classes && !found; ++c)
                    if (devices[i].classes[c]->type == XITouchClass)
                        found = reinterpret_cast<XITouchClassInfo*>(devices[i].classes[c])->mode == XIDependentTouch;
        if (devices)
            XIFreeDeviceInfo(devices);
        return found;
    }

    // The display is a source once it has a touchpad (or has sent a swipe): a server that offers
    // gestures with nothing to make them gives none.
    void settleSource()
    {
        // With one libinput touchpad the source is Libinput, whatever the display offers. When
        // that count falls to 0, XInput takes over if its source was added and a touchpad is known
        // there, else None.
        Source s = touchpads_ > 0 ? Source::Libinput : xSource_ && xTouchpad_ ? Source::XInput : Source::None;
        // exchange returns the previous source, so an unchanged result is neither logged nor
        // reported.
        if (source_.exchange(s) == s)
            return;
        log.info("Touchpad swipes come from {}", s == Source::Libinput ? "the touchpads (libinput)"
                                                 : s == Source::XInput ? "the display (XInput 2.4)"
                                                                       : "nowhere");
        if (opened_ && sourceChanged_)
            sourceChanged_();
    }
    // Set once open() has settled the first source, which is no change.
    bool opened_ = false;

private:
    // Success doesn't count the touchpad yet: touchpads_ rises when readLibinput meets the
    // resulting DEVICE_ADDED event.
    void addTouchpad(udev_device* device)
    {
        const char* node = udev_device_get_devnode(device);
        if (!libinput_path_add_device(input_, node))
            // No access (not in the `input` group) or gone again: the next device change retries.
            log.info("A touchpad can't be read ({}); its swipes come from the display", node);
    }

    // Acts on "add" only; a removal is counted from libinput's own DEVICE_REMOVED event. The
    // closing readLibinput collects the event of a device just added and settles the source.
    void readMonitor()
    {
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device)
            return;
        const char* action = udev_device_get_action(device);
        if (input_ && action && std::strcmp(action, "add") == 0 && isTouchpad(device))
            addTouchpad(device);
        udev_device_unref(device);
        readLibinput();
    }

    // Root window coordinates, or (0, 0) without a display or with the pointer on another screen.
    Point pointer()
    {
        if (!display_)
            return {};
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask))
            return {};
        return {double(rx), double(ry)};
    }

    void readLibinput()
    {
        if (!input_)
            return;
        // Dispatch reads the devices and fills libinput's queue, which the loop then empties.
        libinput_dispatch(input_);
        while (libinput_event* event = libinput_get_event(input_)) {
            switch (libinput_event_get_type(event)) {
            case LIBINPUT_EVENT_DEVICE_ADDED:
                // Only devices able to make gestures count, here and on removal, so the two stay
                // balanced.
                if (libinput_device_has_capability(libinput_event_get_device(event), LIBINPUT_DEVICE_CAP_GESTURE))
                    ++touchpads_;
                break;
            case LIBINPUT_EVENT_DEVICE_REMOVED:
                if (libinput_device_has_capability(libinput_event_get_device(event), LIBINPUT_DEVICE_CAP_GESTURE)
                    && touchpads_ > 0)
                    --touchpads_;
                break;
            case LIBINPUT_EVENT_GESTURE_SWIPE_BEGIN: {
                auto* g = libinput_event_get_gesture_event(event);
                // A begin delivers nothing itself; events come from the moves and the end.
                libinput_.begin(libinput_event_gesture_get_finger_count(g), seconds(g), pointer());
                break;
            }
            case LIBINPUT_EVENT_GESTURE_SWIPE_UPDATE: {
                auto* g = libinput_event_get_gesture_event(event);
                deliver(libinput_.move(libinput_event_gesture_get_dx_unaccelerated(g),
                                       libinput_event_gesture_get_dy_unaccelerated(g), seconds(g)));
                break;
            }
            case LIBINPUT_EVENT_GESTURE_SWIPE_END: {
                auto* g = libinput_event_get_gesture_event(event);
                deliver(libinput_.end(libinput_event_gesture_get_cancelled(g) != 0, seconds(g)));
                break;
            }
            default: break;
            }
            // The gesture pointers above belong to the event and are invalid from here on.
            libinput_event_destroy(event);
        }
        // Settled once the queue is empty, so a removal and an addition in one batch cause no
        // change of source.
        settleSource();
    }

    // Microseconds to seconds: 2,500,000 gives 2.5.
    static double seconds(libinput_event_gesture* g) { return double(libinput_event_gesture_get_time_usec(g)) / 1e6; }

    void readXInput()
    {
        // Xlib may read several events off the connection at once, so its queue is emptied here;
        // XNextEvent would block on an empty one.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            // The data is fetched last, so each skipped event has none to free. Every event that
            // gets past this line must reach XFreeEventData.
            if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display_, cookie))
                continue;
            if (cookie->evtype == XI_HierarchyChanged) {
                xTouchpad_ = displayHasTouchpad();
                settleSource();
            } else if (cookie->evtype == XI_GestureSwipeBegin && !xTouchpad_) {
                // A swipe proves there is a touchpad even if the device query found none. Settling
                // before the source check below lets this first swipe through.
                xTouchpad_ = true;
                settleSource();
            }
            // The touchpads' own events win while they can be read.
            if (source_.load() == Source::XInput && cookie->evtype != XI_HierarchyChanged) {
                // Apart from hierarchy changes, only the three swipe events were selected, so the
                // cast holds.
                auto* g = static_cast<XIGestureSwipeEvent*>(cookie->data);
                // X times are in milliseconds: 2500 gives 2.5 seconds, the unit the libinput path
                // uses.
                double t = double(g->time) / 1000;
                switch (cookie->evtype) {
                case XI_GestureSwipeBegin:
                    // For a swipe, detail is the number of fingers. The event brings its own root
                    // position, so the pointer isn't queried.
                    xinput_.begin(g->detail, t, {g->root_x, g->root_y});
                    deliver(xinput_.move(g->delta_unaccel_x, g->delta_unaccel_y, t));
                    break;
                case XI_GestureSwipeUpdate: deliver(xinput_.move(g->delta_unaccel_x, g->delta_unaccel_y, t)); break;
                case XI_GestureSwipeEnd:
                    // The end event carries a delta as well, which has to be added before the
                    // swipe is closed.
                    deliver(xinput_.move(g->delta_unaccel_x, g->delta_unaccel_y, t));
                    deliver(xinput_.end((g->flags & XIGestureSwipeEventCancelled) != 0, t));
                    break;
                default: break;
                }
            }
            XFreeEventData(display_, cookie);
        }
    }

    void deliver(const std::optional<SwipeEvent>& e)
    {
        // A decoder step may yield no event, and calling an empty std::function would throw.
        if (e && handler_)
            handler_(*e);
    }

    // Must outlive this object, whose destructor removes its sources from it.
    GestureThread& thread_;
    Handler handler_;
    std::function<void()> sourceChanged_;
    // Atomic because source() may be called from any thread while the gesture thread changes it.
    std::atomic<Source> source_{Source::None};
    Display* display_ = nullptr;
    // Assigned by the server for each session; tells XInput's generic events from those of other
    // extensions.
    int opcode_ = 0;
    int xSource_ = 0;
    bool xTouchpad_ = false;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    libinput* input_ = nullptr;
    int inputSource_ = 0, monitorSource_ = 0;
    int touchpads_ = 0;  // gesture thread, after the set-up
    // A decoder for each source keeps their swipe states apart and scales travel by that source's
    // own distance.
    SwipeDecoder libinput_{libinputDistance};
    SwipeDecoder xinput_{xinputDistance};
};

} // namespace

std::unique_ptr<TouchpadGestures> TouchpadGestures::open(GestureThread& thread, Handler handler,
                                                         std::function<void()> sourceChanged)
{
    auto gestures = std::make_unique<Gestures>(thread, std::move(handler), std::move(sourceChanged));
    // Set up on the gesture thread, which alone reads the sources afterwards.
    Gestures* g = gestures.get();
    // The task below borrows this local by reference, which holds because the wait keeps it alive
    // until the value is set.
    std::promise<void> ready;
    thread.post([g, &ready] {
        // The display comes first: openLibinput already settles a source and may need the pointer.
        // The explicit settleSource covers its early returns, and opened_ is set last so that none
        // of this calls sourceChanged.
        g->openXInput();
        g->openLibinput();
        g->settleSource();
        g->opened_ = true;
        ready.set_value();
    });
    ready.get_future().wait();
    // An object whose source is None is still returned while it watches, since a later touchpad
    // can give it one.
    if (gestures->source() == Source::None && !gestures->watching())
        return nullptr;
    return gestures;
}

} // namespace ovra
