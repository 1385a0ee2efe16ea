/*
 * Turns taps, drags and typed text into an upper-case colour text, and moves the thumbs when the
 * stored colour changes. The three numbers are the working state, and the hex text is derived from
 * them. Since a hex text is coarser than the numbers and can't hold the hue of a grey, the code
 * avoids reading back a colour it has just produced.
 */
#include "theme-editing/ColorPickerModel.h"

#include "platform/Color.h"
#include "platform/HueShift.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ovra {

namespace {

std::string upper(std::string_view text)
{
    std::string out(text);
    // The cast matters: toupper is undefined for the negative values a plain char can have.
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A share held in 0 … 1; a ratio that isn't finite (an area without width) counts as 0.
double share(double ratio) { return std::isfinite(ratio) ? std::clamp(ratio, 0.0, 1.0) : 0; }

constexpr double greyLimit = 0.001;

} // namespace

const std::array<std::string_view, 24>& ColorPickerModel::swatches()
{
    static const std::array<std::string_view, 24> list{
        "#FFFFFF", "#D9D9D9", "#8E8E93", "#3A3A3C", "#1C1C1E", "#000000", "#F3F2EE", "#E8DCC4",
        "#FF453A", "#FF9F0A", "#FFD60A", "#32D74B", "#66D4CF", "#64D2FF", "#0A84FF", "#5E5CE6",
        "#BF5AF2", "#FF375F", "#FFB36B", "#73FFC6", "#B8C2FF", "#3A1F5C", "#0C1030", "#4DFF73",
    };
    return list;
}

void ColorPickerModel::load(std::string_view text)
{
    field = upper(text);
    std::optional<Color> color = Color::fromHex(text);
    if (!color)
        return;
    HSB c = hsb(*color);
    // A grey or black has no hue to read, so the bar's thumb stays put and the former hue returns
    // once the colour is saturated again.
    if (c.saturation > greyLimit && c.brightness > greyLimit)
        hue = c.hue;
    sat = c.saturation;
    bri = c.brightness;
}

std::string ColorPickerModel::hsbHex() const { return fromHSB(hue, sat, bri).hex(); }

std::string ColorPickerModel::tapSwatch(std::string_view swatch)
{
    std::string text = upper(swatch);
    load(text);
    return text;
}

std::string ColorPickerModel::dragField(double x, double y, double width, double height)
{
    sat = share(x / width);
    // y grows downwards while brightness grows upwards: the top edge gives 1, the bottom edge 0.
    bri = 1 - share(y / height);
    return hsbHex();
}

std::string ColorPickerModel::dragHue(double x, double width)
{
    // A bar no wider than its thumb has no track: the hue is 0 rather than a division by zero or less.
    double track = width - hueThumb;
    // The thumb's centre travels from 8 to width - 8. On a bar 116 wide the track is 100, so x =
    // 58 gives (58 - 8) / 100 = 0.5.
    hue = track > 0 ? share((x - hueThumb / 2) / track) : 0;
    return hsbHex();
}

std::optional<std::string> ColorPickerModel::commitField(std::string_view current)
{
    // A view into `field`, so the trimmed text must be copied into `typed` before `field` is
    // assigned again.
    std::string_view text = field;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string typed = text.starts_with('#') ? std::string(text) : "#" + std::string(text);
    if (!Color::fromHex(typed)) {
        field = upper(current);
        return std::nullopt;
    }
    typed = upper(typed);
    load(typed);
    return typed;
}

void ColorPickerModel::hexChanged(std::string_view text)
{
    std::string shown = upper(text);
    // Skips the picker's own colour coming back. After a drag to the bottom edge the text is
    // "#000000", and loading that would throw the saturation to 0 and make the thumb jump.
    if (hsbHex() != shown)
        load(text);
    if (!fieldFocused)
        field = shown;
}

} // namespace ovra
