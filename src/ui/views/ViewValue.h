#pragma once

// The `View` value and its modifiers. Builders of views live in their own headers; `View.h` has them all.

#include "platform/Color.h"
#include "platform/Lifetime.h"
#include "ui/BlurEdges.h"
#include "ui/Forward.h"
#include "ui/CursorShape.h"
#include "ui/views/Alignment.h"
#include "ui/views/CoordinateSpace.h"
#include "ui/views/DragValue.h"
#include "ui/views/Edge.h"
#include "ui/views/EquatableValue.h"
#include "ui/views/Forward.h"
#include "ui/views/Frame.h"
#include "ui/views/KeyPress.h"
#include "ui/views/LongPressDragGesture.h"
#include "ui/views/MenuItem.h"
#include "ui/views/Transition.h"
#include "platform/UnitPoint.h"
#include "ui/views/ViewAnimation.h"

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace ovra {

// Whether two environment values are equal (false for values of different types).
using EnvironmentValueEquals = bool (*)(const std::any&, const std::any&);
// The test for values of type T when they can be compared; else none.
template <class T>
EnvironmentValueEquals environmentValueEquals()
{
    if constexpr (std::equality_comparable<T>)
        return [](const std::any& a, const std::any& b) {
            const T* x = std::any_cast<T>(&a);
            const T* y = std::any_cast<T>(&b);
            return x && y && *x == *y;
        };
    else
        return nullptr;
}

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
    View padding(Edge edges, double amount) const;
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
    // A value the layout around reads from this subview (`LayoutSubview[key]`); typed by the key.
    template <class T>
    View layoutValue(const LayoutValueKey<T>& key, std::type_identity_t<T> value) const
    {
        return layoutValue(key.name, std::any(std::move(value)));
    }
    View layoutValue(const std::string& key, std::any value) const;
    // In a `Grid`: the horizontal alignment of this cell's whole column; a cell spanning `columns`.
    View gridColumnAlignment(HAlign alignment) const;
    View gridCellColumns(int columns) const;

    // Appearance.
    View foreground(Paint p) const;
    View font(Font f) const;
    View opacity(double o) const;
    View scaleEffect(double s) const;
    View scaleEffect(double sx, double sy) const;
    // Scales about `anchor` of the view's bounds (the centre without one).
    View scaleEffect(double s, UnitPoint anchor) const;
    View scaleEffect(double sx, double sy, UnitPoint anchor) const;
    View rotationEffect(double radians) const;
    View rotation3DEffect(double radians, double x, double y, double z, double perspective = 1.0 / 500) const;
    View clipShape(std::function<Path(Rect)> shape) const;
    View clipped() const;
    View cornerRadius(double r) const;
    View shadow(Color c, double radius, double x = 0, double y = 0) const;
    View blur(double radius) const;
    // Colour effects over the view and everything in it: brightness adds to each component
    // (−1…1); saturation 0 is grey, 1 unchanged, above 1 more vivid.
    View brightness(double amount) const;
    View saturation(double amount) const;
    // `BlurEdges::Extend` blurs as if the edge pixels went on, instead of fading to transparent.
    View blur(double radius, BlurEdges edges) const;
    View mask(View v) const;
    View blendMode(BlendMode m) const;
    View compositingGroup() const;
    // The area that takes pointer input, for this view and everything in it (otherwise its frame,
    // following offsets, scales and rotations).
    View contentShape(std::function<Path(Rect)> shape) const;
    View disabled(bool d = true) const;
    View hidden(bool h = true) const;
    View allowsHitTesting(bool on) const;
    View multilineAlignment(HAlign a) const;
    // Strokes only the part of a shape's outline from `from` to `to` (0…1 of its length); animates
    // inside an animated change. On other views it trims the shapes inside.
    View trim(double from, double to) const;
    View lineLimit(std::optional<int> lines) const;

    // Text (for every text inside).
    View tracking(double points) const;
    // Shrinks text that does not fit, down to `scale` of its size, before truncating it.
    View minimumScaleFactor(double scale) const;
    View textCase(TextCase c) const;
    View truncationMode(Truncation t) const;
    View lineSpacing(double points) const;
    // Decorations in the text's colour unless given one.
    View underline(bool on = true, std::optional<Color> color = {}) const;
    View strikethrough(bool on = true, std::optional<Color> color = {}) const;

    // Environment and preferences. A value that can't be compared (untyped, or of a type without
    // `==`) counts as changed at each build: the views kept inside are built again with it.
    View environment(const std::string& key, std::any value) const;
    // The same, with a test of two values for equality: rebuilt with an equal value, the views kept
    // inside see no change.
    View environment(const std::string& key, std::any value, EnvironmentValueEquals equals) const;
    // A typed key: the value must be of the key's type, and a misspelt key doesn't compile.
    template <class T>
    View environment(const EnvironmentKey<T>& key, std::type_identity_t<T> value) const
    {
        return environment(key.name, std::any(std::move(value)), environmentValueEquals<T>());
    }
    // Changes a value as `fn` does (which nothing compares: see above).
    View transformEnvironment(const std::string& key, std::function<void(std::any&)> fn) const;
    View preference(const std::string& key, std::any value) const;
    // Reports this view's frame under `key`; readers get it in their own coordinates.
    View framePreference(const std::string& key) const;
    // Reports this view's frame measured in `space`, as it arrives at every reader.
    View framePreference(const std::string& key, CoordinateSpace space) const;
    // Views of one `id` (in `space`) are one element: when one leaves and another arrives in an
    // animated change, the new one grows and moves from where the old one was.
    View matchedGeometry(std::string id, std::string space = {}) const;
    // Names this view's bounds as a coordinate space for the views inside it.
    View coordinateSpace(std::string name) const;
    View onPreferenceChange(const std::string& key, std::function<void(const std::vector<std::any>&)> fn) const;

    // Lifetime and reactions.
    View onAppear(std::function<void()> fn) const;
    View onDisappear(std::function<void()> fn) const;
    // Runs fn when `value` differs from the last build's (not on the first build).
    View onChange(std::string value, std::function<void()> fn) const;
    // Starts a task when the view appears; `shown` ends when the view goes, and the task should stop
    // at its next check.
    View task(std::function<Task<void>(Lifetime::Token shown)> body) const;

    // Animation.
    // Animates the changes inside when `value` differs from the last build's (any type with `==`).
    View animation(ViewAnimation a, EquatableValue value) const;
    template <class T>
    View animation(ViewAnimation a, T value) const
    {
        return animation(a, EquatableValue::of(std::move(value)));
    }
    View animation(ViewAnimation a, const char* value) const { return animation(a, std::string(value)); }
    View transition(Transition t) const;

    // Memo: while `key` equals the key of the view this one replaces, the view built before and its
    // whole subtree are kept as they are (not rebuilt, measured or drawn again). State read inside
    // still updates what reads it. The key stands for everything the subtree shows.
    View equatable(EquatableValue key) const;
    template <class T>
    View equatable(T key) const
    {
        return equatable(EquatableValue::of(std::move(key)));
    }

    // Input.
    View onTapGesture(std::function<void()> fn, int count = 1) const;
    View onLongPressGesture(std::function<void()> fn, double minimumDuration = 0.5) const;
    View onDrag(std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended = {},
                double minimumDistance = 4) const;
    // A long press that becomes a drag, alongside the gestures inside (see `LongPressDragGesture`).
    View onLongPressDrag(LongPressDragGesture gesture) const;
    View onHover(std::function<void(bool)> fn) const;
    // The pointer's position while it is over the view (in `space`), and nothing when it leaves.
    View onContinuousHover(std::function<void(std::optional<Point>)> fn,
                           CoordinateSpace space = CoordinateSpace::local()) const;
    // For custom controls: true when the pointer goes down on the view, false when it is released,
    // leaves the view while held (true again on coming back) or the press is cancelled.
    View onPressingChange(std::function<void(bool pressing)> fn) const;
    // In-window drag and drop: dragging this view (past 4 points) carries `payload`, drawn as
    // `preview` (the view itself, faded, without one) under the pointer; released over a drop
    // destination it is offered there, elsewhere (or on Escape) it is dropped quietly.
    View draggable(std::string payload, std::optional<View> preview = {}) const;
    // Takes dropped payloads: `onDrop(payloads, location)` (in this view's points) returns whether it
    // accepted them; `targeted` follows whether a drag is over the view.
    View dropDestination(std::function<bool(const std::vector<std::string>& payloads, Point location)> onDrop,
                         std::function<void(bool targeted)> targeted = {}) const;
    // The pointer's shape while it is over the view.
    View cursor(CursorShape shape) const;
    // The look of every `Button` inside.
    View buttonStyle(ButtonStyle style) const;
    View onScrollWheel(std::function<void(Point delta)> fn) const;
    View focusable(bool on = true) const;
    // Returns true when handled; unhandled keys go to the parent.
    View onKeyPress(std::function<bool(const KeyPress&)> fn) const;
    // A key (a Qt key code) with modifiers (Qt modifier bits) that presses the button in this view when
    // it is shown and enabled and no focused view took the key first.
    View keyboardShortcut(int key, unsigned modifiers = 0) const;
    // Two-way focus: `isFocused` is true exactly while the focus is on this view or inside it;
    // setting it true focuses the first focusable view inside (a field's text), false takes the
    // focus away from it.
    View focused(Binding<bool> isFocused) const;
    // Focuses the first focusable view inside when this view appears.
    View focusOnAppear() const;
    // Text fields and editors inside hold at most `characters` user-perceived characters: typing,
    // pasting and input methods stop there, and a longer value from outside is cut to its first ones.
    View characterLimit(size_t characters) const;
    View contextMenu(std::vector<MenuItem> items) const;
    // A secondary click or a Control-click on the view (the point in its own coordinates); it takes
    // the place of a `contextMenu` further out, and every other pointer event goes on as before.
    View onSecondaryClick(std::function<void(Point local)> fn) const;
    View help(std::string text) const;

    // Accessibility: what assistive tools read and do. A labelled view is one element (the texts
    // inside it are not read apart); hidden leaves the view and everything in it out.
    View accessibilityLabel(std::string label) const;
    View accessibilityValue(std::string value) const;
    View accessibilityRole(AccessibilityRole role) const;
    View accessibilityHidden(bool hidden = true) const;
    View accessibilityAction(std::string name, std::function<void()> perform) const;

    // Calls start while the view is on screen, `want` holds and its window is live; stop when any
    // of that ends. They strictly alternate, beginning with start.
    View whileShown(bool want, std::function<void()> start, std::function<void()> stop) const;

private:
    std::shared_ptr<const ViewImpl> impl_;
};

} // namespace ovra
