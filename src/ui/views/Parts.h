#pragma once

// Shared pieces of the view implementations (for the toolkit's own files).

#include "ui/views/Node.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <any>
#include <functional>
#include <string>
#include <vector>

namespace ovra {

Rect alignIn(Size child, Size box, Alignment a);

// Pointer and key handlers a view declares.
struct GestureSpec {
    std::function<void()> tap;
    int tapCount = 1;
    std::function<void()> longPress;
    double longPressDuration = 0.5;
    std::function<void(const DragValue&)> dragChanged, dragEnded;
    double dragMinimum = 4;
    std::function<void(bool)> hover;
    std::function<void(Point)> scroll;
    std::function<bool(const KeyPress&)> key;
    bool focusable = false;
    std::vector<MenuItem> menu;
    std::string help;
    // Text input (fields and editors).
    std::function<void(const std::string& preedit, const std::string& commit)> inputMethod;
    std::function<void(Point local, int clicks, bool extend)> press;
    std::function<void(Point local)> pressMoved;
};

// An underline or strikethrough as the environment carries it.
struct TextDecoration {
    bool on = false;
    std::optional<Color> color;
};
// The child of an environment modifier with a fixed value, with its key and value; nothing for
// any other view.
const ViewImpl* environmentModifier(const ViewImpl& impl, const std::string** key, const std::any** value);

// Modifiers, as the host reads them off a node.
const Transition* transitionOf(const Node& n);
bool readsPreference(const Node& n, const std::string& key,
                     const std::function<void(const std::vector<std::any>&)>** reader);
const std::string& preferenceKeyOf(const Node& n);
bool effectHidesHits(const Node& n);
const std::function<Path(Rect)>* contentShapeOf(const Node& n);

// Pointer and key routing, with the state it keeps between events.
struct InputState;
InputStatePtr makeInputState();
void inputNodeGoing(InputState* s, Node& n);
void gesturePointer(ViewHost& host, InputState& state, const WindowEvent& e);
void gestureKey(ViewHost& host, const WindowEvent& e);

// The gestures of a node, when it has any.
const GestureSpec* gesturesOf(const Node& node);
// A view with gestures around a child (or on its own, for controls).
View withGestures(View child, std::shared_ptr<GestureSpec> spec, NodeKind kind = NodeKind::Gesture);

} // namespace ovra
