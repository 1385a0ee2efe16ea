#pragma once

#include "platform/Json.h"

#include <optional>
#include <string>

namespace ovra {

// A picture or an animated effect laid over a theme's background.
struct PictureLayer {
    std::optional<std::string> image;
    std::optional<std::string> effect;
    double opacity = 1;
    std::optional<std::string> blend;
    std::optional<std::string> motion;
    double amount = 1;
    double speed = 1;

    // A cleaned copy, or nothing when the layer has neither a usable picture nor a usable effect.
    std::optional<PictureLayer> sanitised() const;

    bool operator==(const PictureLayer&) const = default;

    static PictureLayer decode(const json::Value& value);
    void encode(json::Writer& writer) const;
};

// A picture name that can't leave the pictures folder: not empty, no "/" and no "..".
bool isSafePictureName(std::string_view name);

} // namespace ovra
