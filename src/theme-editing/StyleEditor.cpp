/*
 * Builds the theme style form and limits how often its edits reach the host. body() wraps the
 * host's style binding in one that reads a snapshot taken at each build, and the rows of the
 * sections read and replace the whole style through it. A row's change updates that snapshot first
 * and then passes through FrameWrites, which stores it at once or holds it until the running frame
 * ends. The open colour row and open grid block are kept in view state, so body() fills their
 * bindings before it builds the sections.
 */
#include "theme-editing/StyleEditor.h"

#include "kit/Components.h"
#include "kit/OvraControls.h"
#include "kit/ThemeFont.h"
#include "platform/MainLoop.h"
#include "widget-editor/EditWidgetsLink.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <cstdio>

namespace ovra {

namespace {

// Two separate optionals: at most one colour row and one grid block are open at a time, and
// opening one kind leaves the other as it is. Both start empty, with everything closed.
struct OpenStates {
    std::optional<std::string> color;
    std::optional<std::string> item;
};

// At most one write of the style per frame: a change when none was written this frame goes at once;
// later ones in the frame (a drag's pointer moves) wait, and the last of them is written as the frame
// ends. Lives with the form, across its rebuilds.
class FrameWrites {
public:
    FrameWrites() = default;
    // The timer callback holds `this`. A copy would share alive_ and keep it from expiring after
    // the object the callback points to has gone.
    FrameWrites(const FrameWrites&) = delete;
    FrameWrites& operator=(const FrameWrites&) = delete;
    // A form that goes mid-frame (the panel closing) still stores its last change: on the next turn
    // of the loop, not while its views are being taken down.
    ~FrameWrites()
    {
        // With nothing pending, the last change is already stored. The posted task owns copies of
        // the binding and the style and never uses `this`, which no longer exists when it runs.
        if (pending_)
            MainLoop::main().post([stored = target_, next = std::move(*pending_)] { stored.set(next); });
    }
    // For changes at 0, 4 and 9 ms, the first is stored at once, the second waits and is replaced
    // by the third, and the third is stored when the frame ends at about 16.7 ms.
    void write(const Binding<ThemeStyle>& stored, ThemeStyle next)
    {
        if (frame_.active()) {
            pending_ = std::move(next);
            // Kept together with the style it belongs to, because a rebuilt form may pass another
            // binding. It has a meaning only while pending_ is set.
            target_ = stored;
            return;
        }
        stored.set(std::move(next));
        startFrame();
    }
    const std::optional<ThemeStyle>& pending() const { return pending_; }

    // One sixtieth of a second in microseconds: 1,000,000 / 60 is about 16,667.
    static constexpr std::chrono::microseconds frameLength{16667};

private:
    // Opens a frame in which further changes wait. If none came, the callback ends the chain and
    // the next change is stored at once.
    void startFrame()
    {
        // Tells the callback whether this object still exists. It must be tested before any member
        // is touched.
        std::weak_ptr<bool> alive = alive_;
        frame_ = MainLoop::main().after(frameLength, [this, alive] {
            if (alive.expired())
                return;
            if (!pending_)
                return;
            // The waiting style is taken out before it is stored, so pending() is already empty
            // for whatever reads the form during the set.
            ThemeStyle next = std::move(*pending_);
            pending_.reset();
            Binding<ThemeStyle> stored = target_;
            stored.set(std::move(next));
            // The late write counts as the new frame's one write, so a drag that goes on keeps to
            // one write per frame.
            startFrame();
        });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<ThemeStyle> pending_;
    Binding<ThemeStyle> target_;
    Timer frame_;
};

} // namespace

std::string StyleEditor::percent(double fraction)
{
    // Tested after the multiplication, so a product that overflows to infinity also reads "0%".
    // llround takes halves away from zero: 0.125 gives 12.5 and then 13.
    double hundredths = fraction * 100;
    return std::to_string(std::isfinite(hundredths) ? std::llround(hundredths) : 0) + "%";
}

std::string StyleEditor::whole(double value, const std::string& unit)
{
    // Cuts the fraction instead of rounding: 14.9 reads 14 and -2.7 reads -2. Infinity and NaN
    // have no integer value, so they read 0.
    return std::to_string(std::isfinite(value) ? (long long)std::trunc(value) : 0) + unit;
}

std::string StyleEditor::fmt(double value)
{
    if (!std::isfinite(value))
        return "0";
    char text[64];
    // Whole values lose the decimal, so 12.0 reads "12". Others keep exactly one: 4.5 reads "4.5"
    // and 4.04 reads "4.0".
    if (value == std::nearbyint(value))
        std::snprintf(text, sizeof text, "%lld", (long long)value);
    else
        std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string StyleEditor::columnsText(double columns) { return whole(columns, " columns"); }

View StyleEditor::body() const
{
    // The component's builder gets its own copy, so it does not depend on this object still being
    // there when it runs.
    StyleEditor self = *this;
    return Component("StyleEditor", [self](Scope& s) {
        State<OpenStates> open = s.state(OpenStates{});
        StyleEditor form = self;
        // The host's binding reads the settings at each access; one read serves this build's rows.
        // A write waiting for the frame's end is what the rows read meanwhile.
        std::shared_ptr<FrameWrites> writes = s.state(std::make_shared<FrameWrites>()).get();
        // A waiting change comes before the host's value, which is still the older one until the
        // frame ends.
        auto read = std::make_shared<ThemeStyle>(writes->pending().value_or(self.style.get()));
        Binding<ThemeStyle> stored = self.style;
        form.style = Binding<ThemeStyle>([read, writes] { return writes->pending().value_or(*read); },
                                         [read, stored, writes](ThemeStyle next) {
                                             *read = next;
                                             writes->write(stored, std::move(next));
                                         });
        form.openColor = Binding<std::optional<std::string>>([open] { return open->color; },
                                                             [open](std::optional<std::string> title) {
                                                                 // Starts from the current pair so that the open grid
                                                                 // block survives a change of the open colour row.
                                                                 OpenStates next = open.get();
                                                                 next.color = std::move(title);
                                                                 open.set(next);
                                                             });
        form.openItem = Binding<std::optional<std::string>>([open] { return open->item; },
                                                            [open](std::optional<std::string> key) {
                                                                OpenStates next = open.get();
                                                                next.item = std::move(key);
                                                                open.set(next);
                                                            });
        const OverlayTheme& t = form.theme;
        // Calling an empty std::function throws, so a missing handler becomes one that does
        // nothing. The button's enabled state depends on `edited` alone.
        std::function<void()> reset = form.onReset ? form.onReset : [] {};
        View header = HStack(VAlign::Center,
                             {
                                 Text("Editing " + form.themeName)
                                     .font(themeSystemFont(t, 13, FontWeight::Semibold))
                                     .foreground(t.text),
                                 Spacer(),
                                 Button("Reset", reset)
                                     .buttonStyle(SmallThemedButtonStyle(t, false))
                                     .disabled(!form.edited)
                                     .opacity(form.edited ? 1 : 0.4),
                             });
        return VStack(Spacing(22), HAlign::Leading,
                      {
                          header,
                          form.section("Background", {form.background()}),
                          form.section("Text", {form.text()}),
                          form.section("Buttons", {form.buttons()}),
                          form.section("Card", {form.card()}),
                          form.section("Layout", {form.layoutSection()}),
                          form.section("Widgets", {widgetsSection(t)}),
                          form.section("Extras", {form.extras()}),
                      });
    });
}

// A section's rows come as one stack of rows 10 pt apart: placed under the title with the same
// spacing, they read as direct children of the section.
View StyleEditor::section(std::string title, Views rows) const
{
    Views children{SectionTitle(std::move(title), theme)};
    for (View& row : rows)
        children.push_back(std::move(row));
    return VStack(Spacing(10), HAlign::Leading, std::move(children));
}

View StyleEditor::label(std::string title) const
{
    return Text(std::move(title)).foreground(theme.text.opacity(0.75)).padding(Edge::Top, 2);
}

View StyleEditor::caption(std::string text) const
{
    return Text(std::move(text))
        .font(themeSystemFont(theme, 11.5))
        .foreground(theme.text.opacity(0.5))
        .fixedSize(false, true);
}

View StyleEditor::titledRow(std::string title, View control) const
{
    return HStack(VAlign::Center, {Text(std::move(title)), Spacer(), std::move(control)});
}

View StyleEditor::sliderRow(std::string title, Binding<double> value, double lower, double upper,
                            std::optional<double> step, std::function<std::string(double)> format) const
{
    // `format` must not be empty, since it is called here on every build. The value is shown as
    // stored, without being held to lower and upper.
    std::string shown = format(value.get());
    return VStack(Spacing(2), HAlign::Leading,
                  {
                      HStack(VAlign::Center,
                             {Text(title), Spacer(),
                              Text(shown)
                                  .font(themeSystemFont(theme, 13).withMonospacedDigits())
                                  .foreground(theme.text.opacity(0.5))}),
                      OvraSlider(theme, value, lower, upper, step, {}, format).accessibilityLabel(title),
                  });
}

View StyleEditor::iconButton(std::string symbol, bool enabled, std::function<void()> action) const
{
    // The symbol's name doubles as the accessibility label, and a disabled button is also drawn
    // fainter, at 0.25 instead of 0.8.
    Color text = theme.text;
    return Button(SymbolView(symbol)
                      .font(Font::system(11, FontWeight::Semibold))
                      .foreground(text.opacity(enabled ? 0.8 : 0.25))
                      .frame(22, 22)
                      .background(RoundedRectangle(6, text.opacity(0.08))),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain())
        .accessibilityLabel(symbol)
        .disabled(!enabled);
}

} // namespace ovra
