#pragma once

#include "platform/Json.h"
#include "themes/ThemeEnums.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

enum class PropKind { Circle, Rect, Capsule, Symbol, Emoji, Text, Particles, Image, Ellipse, Path };
std::string_view rawValue(PropKind);

// The appearance of one scene prop.
struct PropLook {
    std::string color = "accent";
    double size = 48;
    double aspect = 1;
    double stroke = 0;
    std::optional<std::string> d;
    double opacity = 1;
    double rotation = 0;
    double glow = 0;
    double blur = 0;
    bool soft = false;
    std::optional<std::string> image;
    std::optional<std::vector<std::string>> frames;
    double fps = 6;
    bool loop = false;
    std::optional<double> every;
    std::optional<std::string> anchor;
    std::optional<std::string> blend;
    std::optional<std::string> symbol;
    std::optional<std::string> text;
    std::optional<FontChoice> font;
    std::optional<WeightChoice> weight;
    double count = 60;
    std::string drift = "float";
    double spread = 1;

    // The clamped look for a prop of the given kind (none: a look sent by a script).
    PropLook sanitised(std::optional<PropKind> kind) const;

    bool operator==(const PropLook&) const = default;

    static PropLook decode(const json::Value& value);
    void encode(json::Writer& writer) const;
};

} // namespace ovra
