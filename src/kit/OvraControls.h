#pragma once

#include "platform/Color.h"
#include "ui/views/State.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

struct OverlayTheme;

// A themed horizontal slider over [lower, upper], snapped to a grid of `step` from 0 when one is
// given; `onEnded` runs when a drag ends. Assistive tools read the value as `format` writes it (the
// text its row shows), else as a plain number.
View OvraSlider(const OverlayTheme& theme, Binding<double> value, double lower, double upper,
                std::optional<double> step = {}, std::function<void()> onEnded = {},
                std::function<std::string(double)> format = {});

// What the slider writes for a fraction t of its usable width: clamped, snapped to the step grid
// (halves away from zero), clamped again.
double sliderValue(double t, double lower, double upper, std::optional<double> step);

// The assistive increment (+1) or decrement (−1): by the step, else a twentieth of the range.
double sliderAdjusted(double value, int direction, double lower, double upper, std::optional<double> step);

// A switch and its title; a click anywhere on the row flips it.
View ThemedSwitchRow(const OverlayTheme& theme, std::string title, Binding<bool> isOn);

// Previews sound choices while the user moves through them: only the last of a burst plays,
// 0.18 s after it.
namespace SoundPreview {
void play(const std::string& name);
// Where previews go (the overlay's sounds set it); nothing plays before.
void setPlayer(std::function<void(const std::string&)> player);
} // namespace SoundPreview

// The colour a widget option's key names: "text", "accentText", "color1", "color2", else accent.
Color widgetColor(const OverlayTheme& theme, std::string_view key);

} // namespace ovra
