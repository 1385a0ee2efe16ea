#pragma once

#include "overlay/ClickThroughAreas.h"
#include "platform/Geometry.h"
#include "platform/Lifetime.h"
#include "platform/Signal.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ovra {

class FrameClock;
class Layer;
using LayerRef = std::shared_ptr<Layer>;

// The page engine of the overlay menu. Pages (and the parts of the home page that move on their own)
// register their layers under a role; for each of five axes the pager keeps a current and a target
// value (0 closed, 1 open) and turns the current values into sublayer transforms and opacities. An axis
// moves at once (`set`), by a spring glide (`go`, the end of a swipe) or with the fingers (`grab`,
// `drag`, `release`, callable from any thread). Page motion never rebuilds a page.
class MenuPager {
public:
    enum class Axis { Appearance, Settings, Customize, Widgets, Calendar };
    static constexpr int axisCount = 5;
    static const std::array<Axis, axisCount>& allAxes();

    enum class Role {
        Home, Appearance, Settings, Widgets, CustomizePanel, Clock, CompactClock, Agenda, Card, Backdrop, Gear,
        Catcher, Marker, Customize, Editor
    };
    static constexpr int roleCount = 15;

    // Where the home clock, the compact clock, the agenda and the calendar card sit when fully shown,
    // in the shared coordinates of the morphing layers.
    struct Morph {
        Rect clock, compactClock, agenda, card;
        bool operator==(const Morph&) const = default;
    };

    // Made on the main thread.
    MenuPager();
    ~MenuPager();
    MenuPager(const MenuPager&) = delete;
    MenuPager& operator=(const MenuPager&) = delete;

    // Any thread. Each reads the time on the calling thread and carries it to the main loop.
    void grab(Axis axis);
    // The fingers' offset since the grab, in axis units, positive toward 1.
    void drag(double offset);
    // Axis units per second, positive toward 1.
    void release(double velocity, bool cancelled);

    // Main thread; each holds the lock for its whole body.
    void set(Axis axis, double value);
    void go(Axis axis, double value);
    void setEditing(bool on);
    void setMorph(const Morph& morph);
    void attach(const LayerRef& layer, Role role);
    void detach(const LayerRef& layer, Role role);
    // The layout pass, as a page container runs it when its size changes.
    void layout();
    // The layer attached under a role (a page container's hosted tree), none while none is.
    LayerRef attached(Role role) const { return layer(role); }

    // The home page's window clock drives finger tracking and the calendar spring; the pager observes
    // it only while one of them runs. None: glides of the calendar jump to their end.
    void attachFrameSource(FrameClock* clock);
    // One display-link frame at the frame's time (the clock calls it; tests call it by hand).
    void frame(double frameTime);
    bool linkRunning() const;

    // Main thread. A page counts as front once its axis heads there (targets, not current values).
    bool isShowing(Role role) const;
    bool isFront(Role role) const;
    bool homeShowing() const;
    // Whether a click at a window point lands on one of the user's widgets on the home backdrop.
    bool onWidget(Point windowPoint) const;

    // Read under the lock.
    double value(Axis axis) const;
    double target(Axis axis) const;
    bool isGrabbed() const;
    bool isGliding(Axis axis) const;
    bool editing() const;
    std::optional<Morph> morph() const;

    // Called on the main loop, never inside the lock.
    std::function<void(Axis)> onGrab;
    std::function<void(Axis, double)> onSettled;

    // Rectangles of the user's widgets on the home backdrop (window points), kept by the backdrop.
    ClickThroughAreas widgetAreas;
    // Whether the backdrop is in a window (its container sets it).
    bool backdropInWindow = false;
    // Run before every grab and every placement: page containers show a root they held back.
    void setMoveWatcher(const void* owner, std::function<void()> watcher);
    void removeMoveWatcher(const void* owner);

    // The rubber band applied to finger positions beyond [0, 1]; never a quarter page past an end.
    static double rubberBand(double p);
    static double smoothStep(double u);
    // The finger-sample pacing interval: the median spacing of the last 8 samples in [4, 25] ms,
    // 1/60 s with fewer than 3.
    double eventInterval() const;
    // The page size the layout pass uses (the home page's, else the appearance page's, else 1440 × 900).
    Size pageSize() const;

private:
    struct Grabbed {
        Axis axis;
        double from;
        double rest;
    };
    struct Spring {
        double from, velocity, start;
        long generation;
    };
    struct Sample {
        double time, delta;
    };
    struct Part {
        LayerRef layer;
        const char* keyPath;
    };

    void grabAt(Axis axis, double t);
    void dragAt(double offset, double t);
    void releaseNow(double velocity, bool cancelled);
    void willMove();
    // Private steps; the lock is held.
    void apply(bool committing);
    void place(double t);
    void placeMarker();
    void glide(Axis axis, double to, double velocity);
    void glideCalendar(double to, double velocity);
    void settled(Axis axis, long generation);
    void stop(Axis axis);
    void dropGrab(Axis axis);
    std::vector<Part> parts(Axis axis) const;
    double presented(Axis axis) const;
    double delta(double at) const;
    LayerRef layer(Role role) const;
    void setLinkRunning(bool on);
    void post(std::function<void()> fn);

    mutable std::mutex lock_;
    std::array<std::weak_ptr<Layer>, roleCount> layers_;
    std::optional<Morph> morph_;
    std::array<double, axisCount> values_{};
    std::array<double, axisCount> targets_{};
    std::optional<Grabbed> grabbed_;
    std::array<long, axisCount> generations_{};
    std::array<bool, axisCount> gliding_{};
    std::optional<Spring> spring_;
    std::vector<Sample> samples_;
    FrameClock* clock_ = nullptr;
    Subscription link_;
    double lastFrameAt_ = 0;
    bool editing_ = false;
    std::map<const void*, std::function<void()>> moveWatchers_;
    Lifetime life_;
};

const char* name(MenuPager::Axis axis);

} // namespace ovra
