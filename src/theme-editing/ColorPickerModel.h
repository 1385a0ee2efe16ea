#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// What the inline colour picker keeps and how its four controls turn into a "#RRGGBB" text: the
// hue, saturation and brightness of its field and bar, and the hex field's text. Each operation
// gives the colour text to store, or none when nothing is to be stored. Plain logic, no views.
struct ColorPickerModel {
    double hue = 0;
    double sat = 0;
    double bri = 1;
    std::string field;
    bool fieldFocused = false;

    static const std::array<std::string_view, 24>& swatches();

    // Shows the text in the field and, when it is a colour, moves the thumbs to it (a grey, white
    // or black leaves the hue where it was).
    void load(std::string_view text);
    // The colour of the three states.
    std::string hsbHex() const;
    // A tap on a ready colour.
    std::string tapSwatch(std::string_view swatch);
    // A pointer at (x, y) in the saturation and brightness field of that size.
    std::string dragField(double x, double y, double width, double height);
    // A pointer at x on the hue bar of that width (its thumb is 16 wide).
    std::string dragHue(double x, double width);
    // Return, or the field losing focus: the typed colour, or none (and the field shows `current`).
    std::optional<std::string> commitField(std::string_view current);
    // The stored colour changed to `text`, by this picker or from elsewhere.
    void hexChanged(std::string_view text);

    static constexpr double hueThumb = 16;
};

} // namespace ovra
