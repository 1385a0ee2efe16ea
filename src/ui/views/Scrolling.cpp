#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "platform/OvraClock.h"
#include "ui/FrameClock.h"
#include "ui/Transaction.h"

#include <algorithm>
#include <cmath>

namespace ovra {

void ScrollController::clamp()
{
    offset_.x = std::max(0.0, std::min(offset_.x, content_.width - viewport_.width));
    offset_.y = std::max(0.0, std::min(offset_.y, content_.height - viewport_.height));
}

void ScrollController::scrollTo(Point offset, std::optional<ViewAnimation> animation)
{
    Point before = offset_;
    offset_ = offset;
    clamp();
    if (offset_ == before)
        return;
    if (onOffsetChange)
        onOffsetChange(offset_);
    if (changed_) {
        if (animation)
            withAnimation(*animation, changed_);
        else
            changed_();
    }
}

void ScrollController::scrollTo(const std::string& id)
{
    pendingId_ = id;
    if (changed_)
        changed_();
}

namespace {

bool findLazyRow(Node* n, const std::string& id, Point origin, Point& at);

struct ScrollImpl : ViewImpl {
    View content;
    Axis axis;
    std::shared_ptr<ScrollController> controller;
    NodeKind kind() const override { return NodeKind::Scroll; }
    Views children(Node& n) const override
    {
        auto c = controller ? controller : std::make_shared<ScrollController>();
        auto* existing = std::any_cast<std::shared_ptr<ScrollController>>(&n.runtime);
        if (existing && !controller)
            c = *existing;
        n.runtime = c;
        std::weak_ptr<NodeLink> link = n.link;
        c->changed_ = [link] {
            if (auto l = link.lock())
                if (l->node) {
                    l->node->host.markDirty(*l->node);
                    l->node->invalidateLayout();
                }
        };
        auto spec = std::make_shared<GestureSpec>();
        std::weak_ptr<ScrollController> weak = c;
        Axis ax = axis;
        spec->scroll = [weak, ax](Point d) {
            if (auto s = weak.lock()) {
                Point o = s->offset_;
                if (ax == Axis::Vertical)
                    o.y -= d.y;
                else
                    o.x -= d.x != 0 ? d.x : d.y;
                s->scrollTo(o);
            }
        };
        return {withGestures(content, spec, NodeKind::ScrollContent)};
    }
    ScrollController& ctl(Node& n) const { return **std::any_cast<std::shared_ptr<ScrollController>>(&n.runtime); }
    Proposal inner(Proposal p) const
    {
        return axis == Axis::Vertical ? Proposal{p.width, std::nullopt} : Proposal{std::nullopt, p.height};
    }
    Size measure(Node& n, Proposal p) const override
    {
        Size c = n.children[0]->sizeFor(inner(p));
        return {p.width.value_or(c.width), p.height.value_or(c.height)};
    }
    void place(Node& n, Size size) const override
    {
        ScrollController& s = ctl(n);
        Size c = n.children[0]->sizeFor(inner(Proposal(size)));
        if (axis == Axis::Vertical)
            c.width = std::max(c.width, 0.0);
        s.content_ = c;
        s.viewport_ = size;
        Point before = s.offset_;
        s.clamp();
        n.children[0]->place({0, 0, c.width, c.height});
        if (s.pendingId_) {
            std::string id = *s.pendingId_;
            s.pendingId_.reset();
            std::vector<Node*> stack{n.children[0].get()};
            Point at;
            bool found = false;
            // Finds the row in content coordinates.
            std::function<bool(Node*, Point)> walk = [&](Node* x, Point o) {
                Point here = o + x->frame.origin();
                if (x->key == "id:" + id) {
                    at = here;
                    return true;
                }
                for (auto& ch : x->children)
                    if (walk(ch.get(), here))
                        return true;
                return false;
            };
            found = walk(n.children[0].get(), {-n.children[0]->frame.x, -n.children[0]->frame.y});
            if (!found)
                found = findLazyRow(n.children[0].get(), id, {-n.children[0]->frame.x, -n.children[0]->frame.y}, at);
            if (found) {
                s.offset_ = axis == Axis::Vertical ? Point{s.offset_.x, at.y} : Point{at.x, s.offset_.y};
                s.clamp();
            }
        }
        if (!(before == s.offset_) && s.onOffsetChange)
            s.onOffsetChange(s.offset_);
    }
    void render(Node& n) const override
    {
        ScrollController& s = ctl(n);
        n.layer->setMasksToBounds(true);
        Transform3D t = Transform3D::translation(-s.offset_.x, -s.offset_.y);
        if (!(n.layer->sublayerTransform() == t))
            n.layer->setSublayerTransform(t);
    }
};

// Uniform rows built only near the visible part of the enclosing scroll view.
struct LazyImpl : ViewImpl {
    double spacing;
    size_t count;
    int columns = 1;
    std::function<View(size_t)> make;
    double rowHeight;
    NodeKind kind() const override { return columns > 1 ? NodeKind::LazyGrid : NodeKind::LazyStack; }
    size_t rows() const { return (count + size_t(columns) - 1) / size_t(columns); }
    std::pair<size_t, size_t> range(Node& n) const
    {
        auto* r = std::any_cast<std::pair<size_t, size_t>>(&n.runtime);
        return r ? *r : std::pair<size_t, size_t>{0, std::min(rows(), size_t(20))};
    }
    Views children(Node& n) const override
    {
        auto [from, to] = range(n);
        Views out;
        for (size_t r = from; r < to; ++r)
            for (int c = 0; c < columns; ++c) {
                size_t i = r * size_t(columns) + size_t(c);
                if (i < count)
                    out.push_back(make(i).id("item:" + std::to_string(i)));
            }
        return out;
    }
    Size measure(Node&, Proposal p) const override
    {
        double h = rows() == 0 ? 0 : double(rows()) * rowHeight + double(rows() - 1) * spacing;
        return {p.width.value_or(320), h};
    }
    void place(Node& n, Size size) const override
    {
        // The visible band in this view's coordinates.
        double top = 0, visible = 2000;
        double y = 0;
        for (Node* x = &n; x->parent; x = x->parent) {
            y += x->frame.y;
            if (x->parent->kind == NodeKind::Scroll) {
                auto* c = std::any_cast<std::shared_ptr<ScrollController>>(&x->parent->runtime);
                if (c) {
                    top = (*c)->offset_.y - y;
                    visible = (*c)->viewport_.height;
                }
                break;
            }
        }
        double stride = rowHeight + spacing;
        size_t from = size_t(std::max(0.0, std::floor((top - visible / 2) / stride)));
        size_t to = std::min(rows(), size_t(std::max(0.0, std::ceil((top + visible * 1.5) / stride))));
        from = std::min(from, to);
        if (range(n) != std::pair{from, to}) {
            n.runtime = std::pair{from, to};
            n.host.markDirty(n);
        }
        double w = (size.width - spacing * (columns - 1)) / columns;
        for (auto& c : n.children) {
            size_t i = std::stoul(c->key.substr(8));
            size_t r = i / size_t(columns), col = i % size_t(columns);
            c->sizeFor(Proposal{w, rowHeight});
            c->place({double(col) * (w + spacing), double(r) * stride, w, rowHeight});
        }
    }
};

// A row of a lazy stack that is not built yet, by its index.
bool findLazyRow(Node* n, const std::string& id, Point origin, Point& at)
{
    Point here = origin + n->frame.origin();
    if (n->kind == NodeKind::LazyStack || n->kind == NodeKind::LazyGrid) {
        auto& lazy = static_cast<const LazyImpl&>(n->view.impl());
        if (id.rfind("item:", 0) == 0) {
            size_t i = std::strtoul(id.c_str() + 5, nullptr, 10);
            if (i < lazy.count) {
                at = here + Point{0, double(i / size_t(lazy.columns)) * (lazy.rowHeight + lazy.spacing)};
                return true;
            }
        }
    }
    for (auto& c : n->children)
        if (findLazyRow(c.get(), id, here, at))
            return true;
    return false;
}

// ---- Timelines ----

struct PeriodicSchedule : TimelineSchedule {
    SystemTime from;
    double by;
    std::function<std::optional<SystemTime>()> entries(SystemTime start, TimelineMode) const override
    {
        auto step = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::max(by, 0.001)));
        SystemTime first = from;
        if (start > from)
            first = from + step * ((start - from) / step);
        auto next = std::make_shared<SystemTime>(first);
        return [next, step]() -> std::optional<SystemTime> {
            SystemTime t = *next;
            *next += step;
            return t;
        };
    }
};

struct ExplicitSchedule : TimelineSchedule {
    std::vector<SystemTime> dates;
    std::function<std::optional<SystemTime>()> entries(SystemTime, TimelineMode) const override
    {
        auto i = std::make_shared<size_t>(0);
        auto d = dates;
        return [i, d]() -> std::optional<SystemTime> {
            if (*i >= d.size())
                return std::nullopt;
            return d[(*i)++];
        };
    }
};

struct AnimationSchedule : TimelineSchedule {
    bool paused;
    bool everyFrame() const override { return !paused; }
    bool pausedFrames() const override { return paused; }
    std::function<std::optional<SystemTime>()> entries(SystemTime start, TimelineMode mode) const override
    {
        return TimelineSchedule::explicitDates({start})->entries(start, mode);
    }
};

struct TimelineState {
    std::shared_ptr<const TimelineSchedule> schedule;
    std::string identity;
    std::function<std::optional<SystemTime>()> next;
    std::optional<SystemTime> current, upcoming;
    Timer timer;
    bool frameClient = false;
};

struct TimelineImpl : ViewImpl {
    std::shared_ptr<TimelineSchedule> schedule;
    std::function<View(const TimelineContext&)> content;
    std::string identity;
    NodeKind kind() const override { return NodeKind::Timeline; }

    void install(Node& n, TimelineState& s) const
    {
        s.schedule = schedule;
        s.identity = identity;
        SystemTime now = systemNow();
        s.next = schedule->entries(now, TimelineMode::Normal);
        s.current.reset();
        s.upcoming = s.next();
        if (s.frameClient && !schedule->everyFrame()) {
            n.host.removeFrameClient(&n);
            s.frameClient = false;
        }
        if (schedule->everyFrame() && !s.frameClient) {
            n.host.addFrameClient(&n);
            s.frameClient = true;
        }
    }

    void advance(Node& n, TimelineState& s) const
    {
        SystemTime now = systemNow();
        while (s.upcoming && *s.upcoming <= now) {
            s.current = s.upcoming;
            s.upcoming = s.next();
        }
        s.timer = {};
        if (s.upcoming) {
            std::weak_ptr<NodeLink> link = n.link;
            s.timer = MainLoop::main().after(*s.upcoming - now, [link] {
                if (auto l = link.lock())
                    l->invalidate();
            });
        }
    }

    Views children(Node& n) const override
    {
        auto* s = std::any_cast<std::shared_ptr<TimelineState>>(&n.runtime);
        if (!s) {
            n.runtime = std::make_shared<TimelineState>();
            s = std::any_cast<std::shared_ptr<TimelineState>>(&n.runtime);
        }
        TimelineState& st = **s;
        if (!st.schedule || st.identity != identity)
            install(n, st);
        advance(n, st);
        SystemTime date = st.current.value_or(systemNow());
        if (schedule->everyFrame())
            date = SystemTime(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(n.host.frameTime())));
        return {content(TimelineContext{date})};
    }
    void disappeared(Node& n) const override
    {
        if (auto* s = std::any_cast<std::shared_ptr<TimelineState>>(&n.runtime))
            (*s)->timer = {};
    }
};

} // namespace

View ScrollView(View content, Axis axis, std::shared_ptr<ScrollController> controller)
{
    auto v = std::make_shared<ScrollImpl>();
    v->content = std::move(content);
    v->axis = axis;
    v->controller = std::move(controller);
    return View(v);
}

View LazyVStack(Spacing spacing, size_t count, std::function<View(size_t)> row, double rowHeight)
{
    auto v = std::make_shared<LazyImpl>();
    v->spacing = spacing.value;
    v->count = count;
    v->make = std::move(row);
    v->rowHeight = rowHeight;
    return View(v);
}

View LazyVGrid(int columns, Spacing spacing, size_t count, std::function<View(size_t)> cell, double rowHeight)
{
    auto v = std::make_shared<LazyImpl>();
    v->spacing = spacing.value;
    v->count = count;
    v->columns = std::max(1, columns);
    v->make = std::move(cell);
    v->rowHeight = rowHeight;
    return View(v);
}

std::shared_ptr<TimelineSchedule> TimelineSchedule::periodic(SystemTime from, double by)
{
    auto s = std::make_shared<PeriodicSchedule>();
    s->from = from;
    s->by = by;
    return s;
}

std::shared_ptr<TimelineSchedule> TimelineSchedule::explicitDates(std::vector<SystemTime> dates)
{
    auto s = std::make_shared<ExplicitSchedule>();
    s->dates = std::move(dates);
    return s;
}

std::shared_ptr<TimelineSchedule> TimelineSchedule::animation(bool paused)
{
    auto s = std::make_shared<AnimationSchedule>();
    s->paused = paused;
    return s;
}

View TimelineView(std::shared_ptr<TimelineSchedule> schedule, std::function<View(const TimelineContext&)> content,
                  std::string identity)
{
    auto v = std::make_shared<TimelineImpl>();
    v->schedule = std::move(schedule);
    v->content = std::move(content);
    v->identity = std::move(identity);
    return View(v);
}

} // namespace ovra
