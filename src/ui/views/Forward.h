/*
 * Spares a header the full definitions when it only names these types in references, pointers or
 * function signatures; code that creates one or uses its members must include the defining header.
 */
#pragma once

// Declarations of the view toolkit's types, for headers that only pass them along.

#include <memory>
#include <vector>

namespace ovra {

class View;
using Views = std::vector<View>;
struct ViewImpl;
class ViewHost;
class Node;
class Scope;
class Observable;
template <class T>
class Binding;
template <class T>
class [[nodiscard]] Task;
struct Proposal;
struct Alignment;
enum class HAlign;
enum class VAlign;
// The underlying type has to match the one in the enum's definition, or the two declarations
// conflict; those without one are `int`.
enum class Edge : unsigned;
struct EdgeInsets;
struct Frame;
struct Spacing;
struct ViewAnimation;
struct Transition;
struct KeyPress;
struct DragValue;
struct MenuItem;
template <class T>
struct EnvironmentKey;
template <class T>
struct LayoutValueKey;
struct ButtonConfiguration;
class ButtonStyle;
enum class ButtonRole;
struct CoordinateSpace;
struct UnitPoint;
class ScrollController;
class Layout;
class LayoutSubview;
class TimelineSchedule;
enum class AccessibilityRole;
struct AccessibilityElement;
struct TimelineContext;

} // namespace ovra
