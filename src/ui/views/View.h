#pragma once

#include "platform/MainLoop.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Paint.h"
#include "ui/Path.h"
#include "ui/Spring.h"
#include "ui/Text.h"
#include "ui/Transform3D.h"

#include <any>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Node;
class Scope;
template <class T>
class [[nodiscard]] Task;
struct ViewImpl;

// A size a parent offers a child; an unset side asks for the child's ideal size on that axis.
struct Proposal {
    std::optional<double> width, height;
    friend bool operator==(const Proposal&, const Proposal&) = default;
    static Proposal unspecified() { return {}; }
    static Proposal zero() { return {0.0, 0.0}; }
    static Proposal infinity();
    Proposal(std::optional<double> w = {}, std::optional<double> h = {}) : width(w), height(h) {}
    Proposal(Size s) : width(s.width), height(s.height) {}
    // Unset sides replaced by `fallback`.
    Size replacingUnspecified(Size fallback = {10, 10}) const
    {
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }
};

constexpr double infinity = 1e300;

enum class HAlign { Leading, Center, Trailing };
enum class VAlign { Top, Center, Bottom, FirstBaseline };
struct Alignment {
    HAlign horizontal = HAlign::Center;
    VAlign vertical = VAlign::Center;
    static Alignment center() { return {}; }
    static Alignment topLeading() { return {HAlign::Leading, VAlign::Top}; }
    static Alignment top() { return {HAlign::Center, VAlign::Top}; }
    static Alignment topTrailing() { return {HAlign::Trailing, VAlign::Top}; }
    static Alignment leading() { return {HAlign::Leading, VAlign::Center}; }
    static Alignment trailing() { return {HAlign::Trailing, VAlign::Center}; }
    static Alignment bottomLeading() { return {HAlign::Leading, VAlign::Bottom}; }
    static Alignment bottom() { return {HAlign::Center, VAlign::Bottom}; }
    static Alignment bottomTrailing() { return {HAlign::Trailing, VAlign::Bottom}; }
};

enum Edge : unsigned { Top = 1, Leading = 2, Bottom = 4, Trailing = 8, Horizontal = 10, Vertical = 5, All = 15 };
struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Spacing {
    explicit Spacing(double v) : value(v) {}
    double value;
};

// Flexible frame sides; `infinity` as a maximum takes all the space offered.
struct Frame {
    std::optional<double> minW, idealW, maxW, minH, idealH, maxH;
    Alignment alignment;
    static Frame maxWidth(double w) { Frame f; f.maxW = w; return f; }
    static Frame maxHeight(double h) { Frame f; f.maxH = h; return f; }
    static Frame fill() { Frame f; f.maxW = infinity; f.maxH = infinity; return f; }
    Frame& align(Alignment a) { alignment = a; return *this; }
};

// How a change animates (a timing curve or a spring).
struct ViewAnimation {
    double duration = 0.35;
    double delay = 0;
    enum class Curve { Linear, EaseIn, EaseOut, EaseInOut, Spring } curve = Curve::EaseInOut;
    std::optional<Spring> spring;
    static ViewAnimation linear(double d) { return {d, 0, Curve::Linear, {}}; }
    static ViewAnimation easeIn(double d) { return {d, 0, Curve::EaseIn, {}}; }
    static ViewAnimation easeOut(double d) { return {d, 0, Curve::EaseOut, {}}; }
    static ViewAnimation easeInOut(double d = 0.35) { return {d, 0, Curve::EaseInOut, {}}; }
    static ViewAnimation springy(Spring s) { return {s.settlingDuration(), 0, Curve::Spring, s}; }
    ViewAnimation delayed(double seconds) const { ViewAnimation a = *this; a.delay = seconds; return a; }
};

// Runs `changes` so that the views they change animate with `animation`.
void withAnimation(ViewAnimation animation, const std::function<void()>& changes);
std::optional<ViewAnimation> currentViewAnimation();

// How a view enters and leaves (only inside an animated change).
struct Transition {
    struct State {
        double opacity = 1;
        double scale = 1;
        Point offset;
        std::optional<unsigned> moveEdge; // offset by the view's own size towards this edge
    };
    State insertion, removal;
    static Transition identity() { return {}; }
    static Transition opacity() { Transition t; t.insertion.opacity = t.removal.opacity = 0; return t; }
    static Transition scale(double s = 0) { Transition t; t.insertion.scale = t.removal.scale = s; return t; }
    static Transition offset(Point p) { Transition t; t.insertion.offset = t.removal.offset = p; return t; }
    static Transition move(unsigned edge) { Transition t; t.insertion.moveEdge = t.removal.moveEdge = edge; return t; }
    static Transition asymmetric(const Transition& in, const Transition& out)
    {
        Transition t;
        t.insertion = in.insertion;
        t.removal = out.removal;
        return t;
    }
    Transition combined(const Transition& o) const;
};

// Pointer and key input handed to views, in window points.
struct KeyPress {
    int key = 0; // Qt key code
    std::string text;
    unsigned modifiers = 0; // Qt modifier bits
};

struct DragValue {
    Point startLocation, location, translation, velocity, predictedEndTranslation;
};

struct MenuItem {
    std::string title;
    std::function<void()> action;
    bool destructive = false;
};

class EnvironmentValues;

// A cheap immutable description of part of the screen. Copying shares it.
class View {
public:
    View();
    explicit View(std::shared_ptr<const ViewImpl> impl) : impl_(std::move(impl)) {}
    const ViewImpl& impl() const { return *impl_; }
    const std::shared_ptr<const ViewImpl>& ptr() const { return impl_; }

    // Identity: an explicit id keeps a view's node (and state) where structure alone would not.
    View id(std::string id) const;

    // Layout.
    View padding(double all = 16) const;
    View padding(unsigned edges, double amount) const;
    View padding(EdgeInsets insets) const;
    View frame(std::optional<double> width, std::optional<double> height, Alignment a = {}) const;
    View frame(Frame f) const;
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View layoutPriority(double p) const;
    View offset(double x, double y) const;
    View overlay(View v, Alignment a = {}) const;
    View background(View v, Alignment a = {}) const;
    View background(Color c) const;
    View alignmentGuide(HAlign which, std::function<double(Size)> value) const;
    View alignmentGuide(VAlign which, std::function<double(Size)> value) const;

    // Appearance.
    View foreground(Paint p) const;
    View font(Font f) const;
    View opacity(double o) const;
    View scaleEffect(double s) const;
    View scaleEffect(double sx, double sy) const;
    View rotationEffect(double radians) const;
    View rotation3DEffect(double radians, double x, double y, double z, double perspective = 1.0 / 500) const;
    View clipShape(std::function<Path(Rect)> shape) const;
    View clipped() const;
    View cornerRadius(double r) const;
    View shadow(Color c, double radius, double x = 0, double y = 0) const;
    View blur(double radius) const;
    View mask(View v) const;
    View blendMode(BlendMode m) const;
    View compositingGroup() const;
    View contentShape(std::function<Path(Rect)> shape) const;
    View disabled(bool d = true) const;
    View hidden(bool h = true) const;
    View allowsHitTesting(bool on) const;
    View multilineAlignment(TextAlignment a) const;
    View lineLimit(std::optional<int> lines) const;

    // Environment and preferences.
    View environment(const std::string& key, std::any value) const;
    View transformEnvironment(const std::string& key, std::function<void(std::any&)> fn) const;
    View preference(const std::string& key, std::any value) const;
    // Reports this view's frame under `key`; readers get it in their own coordinates.
    View framePreference(const std::string& key) const;
    View onPreferenceChange(const std::string& key, std::function<void(const std::vector<std::any>&)> fn) const;

    // Lifetime and reactions.
    View onAppear(std::function<void()> fn) const;
    View onDisappear(std::function<void()> fn) const;
    // Runs fn when `value` differs from the last build's (not on the first build).
    View onChange(std::string value, std::function<void()> fn) const;
    // Starts a task when the view appears; `cancelled` turns true when the view goes, and the task
    // should stop at its next check.
    View task(std::function<Task<void>(std::shared_ptr<const bool> cancelled)> body) const;

    // Animation.
    View animation(ViewAnimation a, std::string value) const;
    View transition(Transition t) const;

    // Input.
    View onTapGesture(std::function<void()> fn, int count = 1) const;
    View onLongPressGesture(std::function<void()> fn, double minimumDuration = 0.5) const;
    View onDrag(std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended = {},
                double minimumDistance = 4) const;
    View onHover(std::function<void(bool)> fn) const;
    View onScrollWheel(std::function<void(Point delta)> fn) const;
    View focusable(bool on = true) const;
    // Returns true when handled; unhandled keys go to the parent.
    View onKeyPress(std::function<bool(const KeyPress&)> fn) const;
    View contextMenu(std::vector<MenuItem> items) const;
    View help(std::string text) const;

    // Calls start while the view is on screen, `want` holds and its window is live; stop when any
    // of that ends. They strictly alternate, beginning with start.
    View whileShown(bool want, std::function<void()> start, std::function<void()> stop) const;

private:
    std::shared_ptr<const ViewImpl> impl_;
};

using Views = std::vector<View>;

// Leaves.
View EmptyView();
View Text(std::string text);
View ColorView(Paint paint);
// Shapes fill with `paint`, or with the foreground style when it is none.
View Rectangle(Paint paint = {});
View RoundedRectangle(double radius, Paint paint = {});
View Capsule(Paint paint = {});
View Circle(Paint paint = {});
View ShapeView(std::function<Path(Rect)> shape, Paint fill, std::optional<StrokeStyle> stroke = {},
               Paint strokePaint = {});
View Spacer(std::optional<double> minLength = {});
View Divider();
View SymbolView(std::string name, double size = 16);
View ImageView(std::shared_ptr<const class Image> image, ContentMode mode = ContentMode::AspectFit);
// Draws with a callback at the size it is given (takes all the space offered).
View CanvasView(std::function<void(class Canvas&, Size)> draw);

// Containers.
View HStack(Views children);
View HStack(VAlign align, Views children);
View HStack(Spacing spacing, VAlign align, Views children);
View HStack(Spacing spacing, Views children);
View VStack(Views children);
View VStack(HAlign align, Views children);
View VStack(Spacing spacing, HAlign align, Views children);
View VStack(Spacing spacing, Views children);
View ZStack(Views children, Alignment align = {});
// A list of views by id (the ids keep each row's state through inserts and moves).
View ForEach(std::vector<std::pair<std::string, View>> rows);
View Group(Views children);
View GeometryReader(std::function<View(Size)> content);

// Scroll views: a shared controller tracks and sets the offset.
class ScrollController {
public:
    Point offset() const { return offset_; }
    Size contentSize() const { return content_; }
    Size viewportSize() const { return viewport_; }
    void scrollTo(Point offset, std::optional<ViewAnimation> animation = {});
    // Scrolls the view with id `id` into view at the top (or leading) edge.
    void scrollTo(const std::string& id);
    std::function<void(Point)> onOffsetChange;

    // For the toolkit.
    Point offset_;
    Size content_, viewport_;
    std::optional<std::string> pendingId_;
    std::function<void()> changed_;
    void clamp();
};
enum class Axis { Horizontal, Vertical };
View ScrollView(View content, Axis axis = Axis::Vertical, std::shared_ptr<ScrollController> controller = {});
// Rows are built only while they are within (or near) the visible part of an enclosing scroll view.
View LazyVStack(Spacing spacing, size_t count, std::function<View(size_t)> row, double estimatedRowHeight = 44);
// Fixed columns of equal width.
View LazyVGrid(int columns, Spacing spacing, size_t count, std::function<View(size_t)> cell, double rowHeight);

// A custom layout: measures and places subviews from proposals that may leave sides unset.
class LayoutSubview {
public:
    Size sizeThatFits(Proposal p) const;
    void place(Point at, Alignment anchor, Proposal p) const;
    double priority() const;
    Node* node_ = nullptr;
    std::vector<Rect>* placements_ = nullptr;
    size_t index_ = 0;
};
class Layout {
public:
    virtual ~Layout() = default;
    virtual Size sizeThatFits(Proposal proposal, const std::vector<LayoutSubview>& subviews) = 0;
    virtual void placeSubviews(Rect bounds, Proposal proposal, const std::vector<LayoutSubview>& subviews) = 0;
};
View CustomLayout(std::shared_ptr<Layout> layout, Views children);

// Controls.
View Button(std::string title, std::function<void()> action);
View Button(View label, std::function<void()> action);

// A view with state and a body built from it. `type` names it: a different type at the same place
// is a different view (its state starts afresh).
View Component(std::string type, std::function<View(Scope&)> body);

// Timelines on the application clock.
enum class TimelineMode { Normal, LowFrequency };
class TimelineSchedule {
public:
    virtual ~TimelineSchedule() = default;
    // Entries from `start` on: a source of dates, nothing at the end.
    virtual std::function<std::optional<SystemTime>()> entries(SystemTime start, TimelineMode mode) const = 0;
    // An every-frame schedule (entries are frame times).
    virtual bool everyFrame() const { return false; }
    virtual bool pausedFrames() const { return false; }
    static std::shared_ptr<TimelineSchedule> periodic(SystemTime from, double by);
    static std::shared_ptr<TimelineSchedule> explicitDates(std::vector<SystemTime> dates);
    static std::shared_ptr<TimelineSchedule> animation(bool paused = false);
};
struct TimelineContext {
    SystemTime date;
};
// `identity` marks a new schedule: the timeline takes a schedule afresh when it changes.
View TimelineView(std::shared_ptr<TimelineSchedule> schedule, std::function<View(const TimelineContext&)> content,
                  std::string identity = {});

} // namespace ovra
