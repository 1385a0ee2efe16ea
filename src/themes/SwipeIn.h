#pragma once

#include "platform/Json.h"
#include "themes/ThemeEnums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// Where one layer of the menu reveal starts; at full progress every layer is at rest.
struct SwipeFrame {
    enum class Pivot { Center, Top, Bottom, Left, Right };

    double opacity = 1;
    double scale = 1;
    double x = 0;
    double y = 0;
    double rotateX = 0;
    double rotateY = 0;
    double rotate = 0;
    double blur = 0;
    Pivot pivot = Pivot::Center;

    SwipeFrame sanitised() const;
    bool operator==(const SwipeFrame&) const = default;

    static SwipeFrame decode(const json::Value& value, const json::DecodeOptions& options = {});
    void encode(json::Writer& writer) const;
};

// The mask that opens over the whole window.
struct SwipeMask {
    enum class Kind { None, Wipe, Iris, Blinds, Diagonal };
    enum class Edge { Top, Bottom, Left, Right };
    enum class Origin { Cursor, Top, Center, Bottom };

    Kind kind = Kind::None;
    Edge edge = Edge::Top;
    Origin from = Origin::Cursor;
    double softness = 0.3;
    std::int64_t count = 8;
    bool vertical = false;

    bool operator==(const SwipeMask&) const = default;

    static SwipeMask decode(const json::Value& value, const json::DecodeOptions& options = {});
    void encode(json::Writer& writer) const;
};

struct SwipeInPreset;

// A theme's swipe-in style: how the overlay menu comes in.
struct SwipeIn {
    enum class Curve { EaseOut, Linear, EaseInOut, Late };

    using Preset = SwipeInPreset;

    std::optional<std::string> preset;
    SwipeFrame backdrop;
    SwipeFrame content;
    SwipeMask mask;
    Curve curve = Curve::EaseOut;
    double lag = 0;
    double bounce = 0;

    SwipeIn sanitised() const;
    bool isHeavy() const;
    bool operator==(const SwipeIn&) const = default;

    // Throws json::DecodeError.
    static SwipeIn decode(const json::Value& value, const json::DecodeOptions& options = {});
    void encode(json::Writer& writer) const;

    // The eight presets in order; built once.
    static const std::vector<Preset>& presets();
    static const SwipeIn& slide();
    static std::optional<SwipeIn> named(std::string_view id);
};

// One ready-made style: its id (the name themes use), its display name and the style itself.
struct SwipeInPreset {
    std::string id;
    std::string name;
    SwipeIn style;
};

std::string_view nameOf(SwipeIn::Curve);
std::string_view nameOf(SwipeFrame::Pivot);
std::string_view nameOf(SwipeMask::Kind);
std::string_view nameOf(SwipeMask::Edge);
std::string_view nameOf(SwipeMask::Origin);

// Every case's name, in declared order.
template <> std::span<const std::string_view> rawValues<SwipeIn::Curve>();
template <> std::span<const std::string_view> rawValues<SwipeFrame::Pivot>();
template <> std::span<const std::string_view> rawValues<SwipeMask::Kind>();
template <> std::span<const std::string_view> rawValues<SwipeMask::Edge>();
template <> std::span<const std::string_view> rawValues<SwipeMask::Origin>();

} // namespace ovra
