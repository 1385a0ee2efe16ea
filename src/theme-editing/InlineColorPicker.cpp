/*
 * Draws the colour editor and turns clicks, drags and typed text into hex strings for the caller's
 * binding. The model and the measured places of the field and the bar live in one shared object
 * that outlasts a redraw. Gestures and the text field change the model first, then write the hex
 * it returns. The next draw compares the binding with the hex it last saw and tells the model
 * about a difference. Changes inside the shared object are not seen by the view state, so a
 * counter is raised to ask for a redraw.
 */
#include "theme-editing/InlineColorPicker.h"

#include "kit/ThemeFont.h"
#include "platform/HueShift.h"
#include "theme-editing/ColorPickerModel.h"
#include "ui/Paint.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <any>
#include <cctype>

namespace ovra {

namespace {

constexpr int swatchColumns = 8;
constexpr double swatchHeight = 22;
constexpr double fieldThumb = 14;

// The picker's states and where its field and bar stand in the window (drags come in window points).
struct PickerState {
    ColorPickerModel model;
    bool loaded = false;
    // The hex the last draw saw. The picker's own writes leave it alone, so they reach
    // hexChanged() on the next draw just as outside changes do.
    std::string lastHex;
    Rect field;
    Rect bar;
};

// Compares without regard to case, so "#ff8800" marks the swatch "#FF8800" as chosen. The casts
// matter because toupper is undefined for negative char values.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper((unsigned char)x) == std::toupper((unsigned char)y); });
}

// A cell's circle: as high as the cell, centred in the column's width.
Path roundCell(Rect r)
{
    return Path::circle({r.x + r.width / 2, r.y + r.height / 2}, std::min(r.width, r.height) / 2);
}

// The last reported rectangle wins; with none, or with a value of another type, the result is an
// empty rectangle at the origin.
Rect lastRect(const std::vector<std::any>& values)
{
    if (!values.empty())
        if (auto r = std::any_cast<Rect>(&values.back()))
            return *r;
    return {};
}

} // namespace

View InlineColorPicker::body() const
{
    InlineColorPicker self = *this;
    static const std::string fieldKey = "colorPicker.field";
    static const std::string barKey = "colorPicker.bar";
    return Component("InlineColorPicker", [self](Scope& s) {
        auto held = s.state(std::make_shared<PickerState>()).get();
        auto redraw = s.state(0);
        std::string hex = self.hex.get();
        ColorPickerModel& m = held->model;
        // The first draw loads the model from the binding; later draws pass on a hex that differs
        // from the last one seen.
        if (!held->loaded) {
            m.load(hex);
            held->loaded = true;
            held->lastHex = hex;
        } else if (hex != held->lastHex) {
            m.hexChanged(hex);
            held->lastHex = hex;
        }
        Color text = self.theme.text;
        Binding<std::string> binding = self.hex;
        // The counter is raised even when the hex stays the same: with zero saturation each hue
        // gives the same grey, yet the hue thumb still has to move.
        auto write = [held, binding, redraw](const std::string& value) {
            binding.set(value);
            redraw.set(redraw.get() + 1);
        };

        Views swatches;
        for (std::string_view swatch : ColorPickerModel::swatches()) {
            bool chosen = sameText(swatch, hex);
            std::string value(swatch);
            // The result of fromHex is dereferenced unchecked, so each ready colour must be a hex
            // string it can parse.
            swatches.push_back(Circle(*Color::fromHex(swatch))
                                   .overlay(StrokeBorder(roundCell,
                                                         text.opacity(chosen ? 0.9 : 0.2), StrokeStyle{.width = chosen ? 2.0 : 1.0}))
                                   .frame(Frame::minWidth(10).maxWidth(infinity))
                                   .frame(std::nullopt, swatchHeight)
                                   .contentShape(roundCell)
                                   .onTapGesture([held, value, write] { write(held->model.tapSwatch(value)); }));
        }
        Views gridRows;
        for (int r = 0; r < 3; ++r) {
            // Row r takes swatches 8r up to but not including 8r + 8, so row 1 holds 8 to 15. The
            // model must supply at least 24, or the iterators run past the end.
            Views cells(swatches.begin() + r * swatchColumns, swatches.begin() + (r + 1) * swatchColumns);
            gridRows.push_back(GridRow(std::move(cells)));
        }
        View grid = Grid(std::move(gridRows), Alignment::center(), 6, 6);

        Color pure = fromHSB(m.hue, 1, 1);
        // White to the pure hue runs from left to right, and clear to black lies over it from top
        // to bottom, so saturation grows rightwards and brightness upwards. The thumb's offset is
        // its centre less half its size: in a 200 × 110 field, saturation 0.5 and brightness 0.75
        // put the centre at (100, 27.5) and the offset at (93, 20.5).
        View field = GeometryReader([held, pure, m](Size size) {
                         Views layers{
                             Rectangle(Paint::linear({{0, Color::white()}, {1, pure}}, {0, 0.5}, {1, 0.5})),
                             Rectangle(Paint::linear({{0, Color::clear()}, {1, Color::black()}}, {0.5, 0}, {0.5, 1})),
                             Circle(Color::clear())
                                 .overlay(StrokeBorder([](Rect r) { return Path::ellipse(r); }, Color::white(), StrokeStyle{.width = 2}))
                                 .frame(fieldThumb, fieldThumb)
                                 .shadow(Color::black().opacity(0.5), 2)
                                 .offset(m.sat * size.width - fieldThumb / 2, (1 - m.bri) * size.height - fieldThumb / 2)
                                 .frame(Frame::fill().align(Alignment::topLeading())),
                         };
                         return ZStack(std::move(layers), Alignment::topLeading());
                     })
                         .frame(std::nullopt, fieldHeight)
                         .clipShape([](Rect r) { return Path::roundedRect(r, 8); })
                         .contentShape([](Rect r) { return Path::rect(r); })
                         .framePreference(fieldKey, CoordinateSpace::global())
                         .onPreferenceChange(fieldKey, [held](const std::vector<std::any>& v) { held->field = lastRect(v); })
                         .onDrag(
                             [held, write](const DragValue& d) {
                                 // Subtracting the measured origin makes the point relative to the
                                 // field: a pointer at x 140 over a field starting at 40 gives
                                 // 100.
                                 const Rect& f = held->field;
                                 write(held->model.dragField(d.location.x - f.x, d.location.y - f.y, f.width, f.height));
                             },
                             {}, 0);

        // Seven stops, a sixth apart, from hue 0 to hue 1, which are the same red; the division is
        // by 6.0 because i / 6 would be an integer.
        std::vector<GradientStop> hues;
        for (int i = 0; i <= 6; ++i)
            hues.push_back({i / 6.0, fromHSB(i / 6.0, 1, 1)});
        double hue = m.hue;
        // The thumb travels the width less its own size, so it stays inside the bar: hue 0.5 in a
        // 216 point bar gives an offset of 100. The max keeps the offset from going negative in a
        // bar narrower than the thumb.
        View bar = GeometryReader([hues, pure, hue](Size size) {
                       Views layers{
                           Capsule(Paint::linear(hues, {0, 0.5}, {1, 0.5})),
                           Circle(pure)
                               .overlay(StrokeBorder([](Rect r) { return Path::ellipse(r); }, Color::white(), StrokeStyle{.width = 2}))
                               .frame(barHeight, barHeight)
                               .shadow(Color::black().opacity(0.4), 2)
                               .offset(hue * std::max(0.0, size.width - barHeight), 0),
                       };
                       return ZStack(std::move(layers), Alignment::leading());
                   })
                       .frame(std::nullopt, barHeight)
                       .contentShape([](Rect r) { return Path::rect(r); })
                       .framePreference(barKey, CoordinateSpace::global())
                       .onPreferenceChange(barKey, [held](const std::vector<std::any>& v) { held->bar = lastRect(v); })
                       .onDrag([held, write](const DragValue& d) {
                           write(held->model.dragHue(d.location.x - held->bar.x, held->bar.width));
                       },
                               {}, 0);

        // Typing changes just the model's text; the hex binding waits for a commit.
        Binding<std::string> typed([held] { return held->model.field; },
                                   [held, redraw](std::string t) {
                                       held->model.field = std::move(t);
                                       redraw.set(redraw.get() + 1);
                                   });
        auto commit = [held, binding, write] {
            // An empty result writes nothing, so the bound colour stays as it was.
            if (auto value = held->model.commitField(binding.get()))
                write(*value);
        };
        Binding<bool> focused([held] { return held->model.fieldFocused; },
                              [held, commit](bool on) {
                                  // Only the step from focused to unfocused commits. The flag is
                                  // stored first, so the model already counts as unfocused when
                                  // the commit runs.
                                  bool was = held->model.fieldFocused;
                                  held->model.fieldFocused = on;
                                  if (was && !on)
                                      commit();
                              });
        View hexRow = HStack(Spacing(8), VAlign::Center,
                             {
                                 Text("Hex").foreground(text.opacity(0.6)),
                                 TextField("#RRGGBB", typed, commit)
                                     .font(Font::system(12, FontWeight::Regular, FontDesign::Monospaced))
                                     .focused(focused)
                                     .padding(EdgeInsets{.top = 5, .leading = 8, .bottom = 5, .trailing = 8})
                                     .background(RoundedRectangle(6, text.opacity(0.1))),
                             });

        return VStack(Spacing(10), HAlign::Leading, {grid, field, bar, hexRow})
            .padding(10)
            .background(RoundedRectangle(12, text.opacity(0.06)));
    });
}

} // namespace ovra
