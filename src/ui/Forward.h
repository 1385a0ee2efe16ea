#pragma once

// Declarations of the drawing layer's types, for headers that only pass them along. The shared value
// types (colour, geometry, font design and weight) come from platform's.

#include "platform/Forward.h"

#include <memory>

namespace ovra {

struct Transform3D;
struct Font;
struct Paint;
struct GradientStop;
struct StrokeStyle;
enum class ContentMode;
enum class BlendMode;
enum class TextCase;
enum class Truncation;
class AttributedText;
struct TextStyle;
class TextLayout;
class Path;
class Canvas;
class Image;
struct Spring;
class TimingFunction;
class Animation;
class Transaction;
class Layer;
class ShapeLayer;
class GradientLayer;
class TextLayer;
using LayerRef = std::shared_ptr<Layer>;
class Compositor;
class FrameClock;
class Window;
class WindowBackend;
class NativeWindow;
struct WindowEvent;
struct Screen;

} // namespace ovra
