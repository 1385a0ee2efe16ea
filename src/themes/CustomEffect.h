#pragma once

#include "platform/Json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// Render settings derived from an effect's source and fields.
struct EffectOptions {
    bool feedback = false;
    bool display = false;
    float bloom = 0;
    bool hdr = false;
    std::vector<std::string> images;
    float renderScale = 0.5f;

    bool operator==(const EffectOptions&) const = default;
};

// A theme's user-written effect: its name, its fragment program and a few render settings.
struct CustomEffect {
    std::string name;
    std::string source;
    std::optional<std::vector<double>> params;
    std::optional<double> bloom;
    std::optional<bool> hdr;
    std::optional<std::vector<std::string>> images;
    std::optional<double> renderScale;

    // Limits parameters, bloom, pictures and render scale to their ranges.
    CustomEffect sanitised() const;
    EffectOptions renderOptions() const;

    bool operator==(const CustomEffect&) const = default;

    // Throws json::DecodeError.
    static CustomEffect decode(const json::Value& value);
    void encode(json::Writer& writer) const;
};

namespace CustomEffects {
// The effect's identity: SHA-256 of the source, 64 lower-case hexadecimal digits.
std::string hash(std::string_view source);
} // namespace CustomEffects

} // namespace ovra
