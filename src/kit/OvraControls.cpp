/*
 * Holds a themed slider, a switch row, a delayed sound preview and a colour lookup for widget
 * options. The slider's value lives in the caller's binding: layout records the track's geometry
 * in a shared `SliderMetrics`, the drag handler uses it to turn a window position into a fraction,
 * and `sliderValue` turns that fraction into the value to store. The preview functions share one
 * static slot, which holds both the player and the timer still waiting.
 */
#include "kit/OvraControls.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/Spring.h"
#include "ui/views/View.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace ovra {

double sliderValue(double t, double lower, double upper, std::optional<double> step)
{
    double v = lower + std::clamp(t, 0.0, 1.0) * (upper - lower);
    if (step && *step > 0)
        v = *step * std::round(v / *step); // the grid starts at 0, not at the lower bound
    // Rounding to the grid can leave the range. From 1 to 10 with a step of 4, t = 1 gives 10,
    // which rounds to 12 and is brought back to 10, so both bounds stay reachable even when they
    // lie off the grid.
    return std::min(std::max(v, lower), upper);
}

double sliderAdjusted(double value, int direction, double lower, double upper, std::optional<double> step)
{
    // Without a usable step, a range of 0 to 100 moves by 5. The result is not snapped: 0.3 with a
    // step of 0.25 becomes 0.55.
    double amount = step && *step > 0 ? *step : (upper - lower) / 20;
    if (direction > 0)
        return std::min(upper, value + amount);
    if (direction < 0)
        return std::max(lower, value - amount);
    return value;
}

namespace {

// What the drag needs from the last layout, kept without rebuilding.
struct SliderMetrics {
    // Written by the track's layout and read by the drag handler, as is the diameter.
    double width = 0;
    double diameter = 14;
    double originX = 0; // the slider's leading edge in window points
};

// 0.2 → "0.2", 14 → "14": two decimals at most, no trailing zeros.
std::string plainNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    // The format always writes two decimals, so this strips zeros only after the point: 100 goes
    // from "100.00" to "100." and then to "100".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative such as -0.001 prints as "-0.00" and would otherwise be read out as "-0".
    return s == "-0" ? "0" : s;
}

} // namespace

View OvraSlider(const OverlayTheme& theme, Binding<double> value, double lower, double upper,
                std::optional<double> step, std::function<void()> onEnded,
                std::function<std::string(double)> format)
{
    Color text = theme.text, accent = theme.accent;
    Color thumbFill = isLightTheme(theme) ? Color::white() : Color::white(0.96);
    static const std::string frameKey = "kit.slider";
    return Component("OvraSlider", [=](Scope& s) {
        auto dragging = s.state(false);
        auto hovering = s.state(false);
        // The state holds a pointer, so each build gets the same object, and layout can write
        // through it without setting state and causing another build.
        auto metrics = s.state(std::make_shared<SliderMetrics>()).get();
        double current = value.get();
        // An empty or reversed range puts the thumb at the start instead of dividing by zero.
        double fraction = upper > lower ? std::clamp((current - lower) / (upper - lower), 0.0, 1.0) : 0.0;
        double d = *dragging ? 16 : 14;
        bool grow = *hovering && !*dragging;
        View track = GeometryReader([=](Size size) {
            double w = size.width;
            metrics->width = w;
            metrics->diameter = d;
            // The thumb's centre travels from d / 2 to w - d / 2, so the thumb never hangs over
            // the track's ends. With w = 200, d = 14 and a fraction of 0.5, c is 7 + 93 = 100.
            double c = d / 2 + (w - d) * fraction;
            StrokeStyle edge;
            edge.width = 0.5;
            auto circle = [](Rect r) { return Path::ellipse(r); };
            return ZStack({Capsule(text.opacity(0.15)).frame(w, 4),
                           Capsule(accent).frame(std::max(c, 0.0), 4),
                           Circle(thumbFill)
                               .overlay(StrokeBorder(circle, text.opacity(0.15), edge))
                               .shadow(Color::black().opacity(0.28), 2, 0, 1)
                               .frame(d, d)
                               .scaleEffect(grow ? 1.06 : 1)
                               .offset(c - d / 2, 0)},
                          Alignment::leading())
                .frame(w, 20, Alignment::leading());
        });
        // Skips writes that change nothing: a drag moving within one step gives the same value
        // again and again, and the binding should not fire for each move.
        auto set = [=](double t) {
            double v = sliderValue(t, lower, upper, step);
            if (v != value.get())
                value.set(v);
        };
        std::string formatted = format ? format(current) : plainNumber(current);
        return track.frame(Frame::maxWidth(infinity))
            .frame(std::nullopt, 20)
            .framePreference(frameKey, CoordinateSpace::global())
            .onPreferenceChange(frameKey,
                                [metrics](const std::vector<std::any>& values) {
                                    // The pointer form of `any_cast` gives null for another type
                                    // instead of throwing, so the last known origin is then kept.
                                    if (!values.empty())
                                        if (auto r = std::any_cast<Rect>(&values.back()))
                                            metrics->originX = r->x;
                                })
            .contentShape([](Rect r) { return Path::rect(r); })
            .onHover([hovering](bool on) { hovering.set(on); })
            .onDrag(
                [=](const DragValue& drag) {
                    // Only the first event of a drag starts the growth animation; later moves find
                    // the flag already set.
                    if (!dragging.get())
                        withAnimation(ViewAnimation::easeOut(0.12), [&] { dragging.set(true); });
                    // Undoes the track's mapping of fraction to centre: x = 100 in a width of 200
                    // with a diameter of 14 gives 93 / 186 = 0.5. The lower limit of 1 keeps the
                    // divisor positive before the first layout or on a track narrower than the
                    // thumb.
                    double dd = metrics->diameter;
                    double x = drag.location.x - metrics->originX;
                    set((x - dd / 2) / std::max(metrics->width - dd, 1.0));
                },
                [=](const DragValue&) {
                    withAnimation(ViewAnimation::easeOut(0.15), [&] { dragging.set(false); });
                    if (onEnded)
                        onEnded();
                },
                0)
            .accessibilityRole(AccessibilityRole::Slider)
            .accessibilityValue(formatted)
            .accessibilityAction("increment",
                                 [=] { value.set(sliderAdjusted(value.get(), 1, lower, upper, step)); })
            .accessibilityAction("decrement",
                                 [=] { value.set(sliderAdjusted(value.get(), -1, lower, upper, step)); });
    });
}

View ThemedSwitchRow(const OverlayTheme& theme, std::string title, Binding<bool> isOn)
{
    return HStack(Spacing(10), VAlign::Center, {ThemedSwitch(theme, isOn), Text(title)})
        .contentShape([](Rect r) { return Path::rect(r); })
        .onTapGesture([isOn] {
            withAnimation(ViewAnimation::springy(Spring::withResponse(0.25, 1)), [&] { isOn.set(!isOn.get()); });
        });
}

namespace SoundPreview {

namespace {
// The one slot for all previews, so a new request from any control replaces the one before it.
struct Pending {
    Timer work;
    std::function<void(const std::string&)> player;
};
Pending& pending()
{
    // Created on first use, so `setPlayer` and `play` may be called in either order.
    static Pending p;
    return p;
}
} // namespace

void setPlayer(std::function<void(const std::string&)> player) { pending().player = std::move(player); }

void play(const std::string& name)
{
    // Replacing the handle cancels the preview still waiting.
    pending().work = MainLoop::main().after(std::chrono::milliseconds(180), [name] {
        // The player is looked up when the timer fires, so one set during the wait is used. The
        // check is needed because calling an empty `std::function` throws.
        if (pending().player)
            pending().player(name);
    });
}

} // namespace SoundPreview

Color widgetColor(const OverlayTheme& theme, std::string_view key)
{
    if (key == "text")
        return theme.text;
    if (key == "accentText")
        return theme.accentText;
    // A palette too short for the key falls through to the accent: with one colour, "color1" gives
    // that colour and "color2" the accent.
    if (key == "color1" && !theme.palette.empty())
        return theme.palette[0];
    if (key == "color2" && theme.palette.size() >= 2)
        return theme.palette[1];
    return theme.accent;
}

} // namespace ovra
