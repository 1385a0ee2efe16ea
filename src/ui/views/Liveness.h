#pragma once

#include "ui/views/OverlayLiveness.h"
#include "ui/views/State.h"
#include "ui/views/View.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

View withWindowLiveness(View content, std::shared_ptr<OverlayLiveness> liveness);

View WindowLiveReader(std::function<View(bool live)> content);

struct LiveTick {
    SystemTime date;
};

// Redraws every `by` seconds from `from`; while the window is not live it draws once and stays still.
View LivePeriodic(SystemTime from, double by, std::function<View(const LiveTick&)> content);

class PausablePeriodicSchedule : public TimelineSchedule {
public:
    PausablePeriodicSchedule(SystemTime from, double by, bool paused) : from(from), by(by), paused(paused) {}
    std::function<std::optional<SystemTime>()> entries(SystemTime start, TimelineMode mode) const override;
    SystemTime from;
    double by;
    bool paused;
};

// A per-frame redraw that runs only inside [from, until) of application time, ticking `label` to the
// benchmark recorder for each frame drawn while active. Content gets the application time.
View LiveWindowTimeline(SystemTime from, std::optional<SystemTime> until, std::string label,
                        std::function<View(SystemTime)> content);

// Carries the liveness of the place it is made into a separately hosted tree.
View WithLiveness(std::shared_ptr<OverlayLiveness> liveness, View content);

// Hosts `content` in its own tree, rebuilt only when `id` changes. Carried across: the liveness,
// the colour scheme (a change rebuilds the content with the same id), the window and so its frame
// clock (every-frame timelines and animated canvases inside tick), and input (the outer host
// routes pointer, keys and focus into it). With `hitTest` the owner decides where the content
// takes the pointer (host points); elsewhere the pointer goes to what lies beneath.
// `hosted` gets the layer that holds the hosted tree once, when the tree is first made (an
// entrance animates its opacity, sublayer transform and blur).
View IsolatedHost(std::string id, std::function<View()> content, std::function<bool(Point)> hitTest = {},
                  std::function<void(const LayerRef&)> hosted = {});

} // namespace ovra
