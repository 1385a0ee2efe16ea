/*
 * Builds the small themed controls by chaining modifiers onto basic views. Controls that react to
 * the pointer or to layout wrap their body in a Component, whose scope holds the hover flag or the
 * measured frames; setting that state is what changes their look. The bodies and handlers are
 * stored and run later, so colours, fonts and shapes are copied out of the theme first and no
 * lambda holds on to the theme reference. The selected or on state belongs to the caller and is
 * changed only through the callback or binding passed in.
 */
#include "kit/Components.h"

#include "kit/ThemeFont.h"
#include "themes/OverlayTheme.h"
#include "ui/Spring.h"
#include "ui/views/View.h"

#include <any>

namespace ovra {

namespace {

Path capsuleShape(Rect r) { return Path::capsule(r); }
Path rectShape(Rect r) { return Path::rect(r); }

} // namespace

View SectionTitle(std::string text, const OverlayTheme& theme)
{
    return Text(std::move(text))
        .textCase(TextCase::Upper)
        .font(themeSystemFont(theme, 11, FontWeight::Semibold))
        .tracking(1.2)
        .foreground(theme.text.opacity(0.5))
        .accessibilityRole(AccessibilityRole::Heading);
}

View ThemedFieldBox(View field, const OverlayTheme& theme)
{
    // The padding comes before the background, so the wash covers the inset as well as the field.
    return field.padding(EdgeInsets{.top = 7, .leading = 10, .bottom = 7, .trailing = 10})
        .background(RoundedRectangle(8, theme.text.opacity(0.1)));
}

View HoverRow(const OverlayTheme& theme, std::function<void()> action, std::function<Views()> content)
{
    // Worked out here because the body below runs later, when the theme reference may no longer be
    // valid.
    Color wash = theme.text.opacity(0.1);
    return Component("HoverRow", [=](Scope& s) {
        auto hovering = s.state(false);
        Frame tall;
        // Only a minimum, so taller content can still stretch the row.
        tall.minH = 30;
        // content is called inside the body, so its views are made anew each time the body runs, a
        // change of hover included.
        return HStack(Spacing(8), VAlign::Center, content())
            .padding(Edge::Horizontal, 8)
            .frame(tall)
            .contentShape(rectShape)
            .background(RoundedRectangle(8, *hovering ? wash : Color::clear()))
            .onHover([hovering](bool on) { hovering.set(on); })
            .onTapGesture(action);
    });
}

View CalendarRow(const OverlayTheme& theme, std::string name, Color color, bool isOn, std::function<void()> toggle)
{
    StrokeStyle ring;
    ring.width = 1.5;
    auto circle = [](Rect r) { return Path::ellipse(r); };
    // The ring is drawn in both states. When off, the fill shrinks to 0.001 instead of being left
    // out, and the check mark below likewise turns transparent, so the row is built from the same
    // views either way.
    View dot = ZStack({StrokeBorder(circle, color, ring), Circle(color).scaleEffect(isOn ? 1 : 0.001)}).frame(11, 11);
    Color text = theme.text;
    Color accent = theme.accent;
    // HoverRow supplies the wash and the click; the accessibility modifiers go on its result and
    // so describe the row as one button with an on or off value.
    return HoverRow(theme, std::move(toggle), [=] {
               return Views{
                   dot,
                   Text(name).lineLimit(1).truncationMode(Truncation::Tail).foreground(text.opacity(isOn ? 0.9 : 0.5)),
                   Spacer(6),
                   SymbolView("checkmark").font(Font::system(11, FontWeight::Semibold)).foreground(accent).opacity(isOn ? 1 : 0),
               };
           })
        .accessibilityLabel(name)
        .accessibilityRole(AccessibilityRole::Button)
        .accessibilityValue(isOn ? "On" : "Off");
}

View IconButton(const OverlayTheme& theme, std::string systemName, std::string help, std::function<void()> action,
                double size)
{
    Color text = theme.text;
    return Component("IconButton", [=](Scope& s) {
        auto hovering = s.state(false);
        auto circle = [](Rect r) { return Path::ellipse(r); };
        // The symbol scales with the button: size 26 gives a font of 12.48 and size 22 one of
        // 10.56. The clickable shape is the circle, whether or not its wash is showing.
        View label = SymbolView(systemName)
                         .font(Font::system(size * 0.48, FontWeight::Semibold))
                         .frame(size, size)
                         .background(Circle(*hovering ? text.opacity(0.14) : Color::clear()))
                         .contentShape(circle);
        return Button(label, action)
            .buttonStyle(ButtonStyle::plain())
            .foreground(text.opacity(0.7))
            .onHover([hovering](bool on) { hovering.set(on); })
            .help(help)
            .accessibilityLabel(help);
    });
}

ButtonStyle SmallThemedButtonStyle(const OverlayTheme& theme, bool primary, bool destructive)
{
    // destructive wins over primary: with both set, the button is red with white text.
    Color accent = destructive ? systemRed() : theme.accent;
    Color accentText = destructive ? Color::white() : theme.accentText;
    bool filled = primary || destructive;
    Color text = theme.text;
    ButtonShape shape = theme.buttonShape;
    Font font = themeSystemFont(theme, 13, FontWeight::Semibold);
    return [=](const ButtonConfiguration& c) {
        // A disabled button never counts as pressed, so its look doesn't change under the pointer.
        bool pressed = c.pressed && c.enabled;
        // A filled button keeps its fill while pressed and shows the press through the 0.85
        // opacity below; an unfilled one also gets a stronger wash, 0.22 instead of 0.12.
        Color fill = filled ? accent : text.opacity(pressed ? 0.22 : 0.12);
        return c.label.font(font)
            .foreground(filled ? accentText : text)
            .padding(EdgeInsets{6, 12, 6, 12})
            .background(ShapeView([shape](Rect r) { return shapeFor(shape, r, 8, 3); }, fill))
            .opacity(!c.enabled ? 0.35 : pressed ? 0.85 : 1)
            .contentShape(capsuleShape);
    };
}

View ThemedSegmentedChoice(const OverlayTheme& theme, std::optional<int> selected, std::vector<std::string> labels,
                           std::function<void(int)> pick)
{
    Color text = theme.text, accent = theme.accent, accentText = theme.accentText;
    ButtonShape shape = theme.buttonShape;
    Font font = themeSystemFont(theme, 12.5, FontWeight::Semibold);
    auto thumbShape = [shape](Rect r) { return shapeFor(shape, r, 8, 3); };
    auto trackShape = [shape](Rect r) { return shapeFor(shape, r, 10, 5); };
    // framePreference and onPreferenceChange have to use the same key, or the frames never reach
    // the handler. Being static, it isn't copied into the lambdas.
    static const std::string segmentKey = "kit.segment";
    return Component("ThemedSegmented", [=](Scope& s) {
        // The thumb is one view that slides between the segments' laid-out frames.
        auto frames = s.state(std::vector<Rect>{});
        // Until the segments' frames are known, the chosen one wears the thumb itself, so its label
        // in the accent's text colour never sits on the bare track.
        bool thumbPlaced = selected && std::size_t(*selected) < frames->size();
        Views segments;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            bool on = selected && *selected == int(i);
            segments.push_back(Text(labels[i])
                                   .font(font)
                                   .lineLimit(1)
                                   .foreground(on ? accentText : text.opacity(0.7))
                                   .padding(Edge::Vertical, 6)
                                   .frame(Frame::maxWidth(infinity))
                                   .background(on && !thumbPlaced ? View(ShapeView(thumbShape, accent)) : EmptyView())
                                   .contentShape(thumbShape)
                                   .framePreference(segmentKey)
                                   .onTapGesture([pick, i] {
                                       // The choice is made inside withAnimation so that the
                                       // thumb's move to the new segment follows the spring.
                                       withAnimation(ViewAnimation::springy(Spring::withResponse(0.3, 0.8)),
                                                     [&] { pick(int(i)); });
                                   })
                                   .accessibilityLabel(labels[i])
                                   .accessibilityRole(AccessibilityRole::Button)
                                   .accessibilityValue(on ? "selected" : ""));
        }
        View thumb = EmptyView();
        if (thumbPlaced) {
            // The frame is looked up by the segment's position, so the handler below has to store
            // the frames in the order of the segments.
            Rect f = (*frames)[std::size_t(*selected)];
            // The thumb is aligned to the row's top left corner and moved by the frame's origin,
            // which fits only frames measured from that same corner.
            thumb = ShapeView(thumbShape, accent).frame(f.width, f.height).offset(f.x, f.y);
        }
        return HStack(Spacing(2), VAlign::Center, segments)
            .padding(3)
            .onPreferenceChange(segmentKey,
                                [frames](const std::vector<std::any>& values) {
                                    std::vector<Rect> out;
                                    for (const std::any& v : values)
                                        if (auto r = std::any_cast<Rect>(&v))
                                            out.push_back(*r);
                                    // Setting the state makes the body run again and report its
                                    // frames again; without this comparison, unchanged frames
                                    // would keep that going.
                                    if (out != *frames)
                                        frames.set(out);
                                })
            .background(thumb, Alignment::topLeading())
            .background(ShapeView(trackShape, text.opacity(0.1)));
    });
}

View ThemedSwitch(const OverlayTheme& theme, Binding<bool> isOn)
{
    bool on = isOn.get();
    auto capsule = [](Rect r) { return Path::capsule(r); };
    // The knob with its padding is 16 + 2 × 2 = 20 wide, which fills the height of the 34 × 20
    // track and leaves 14 to travel. The alignment alone puts it at one end or the other.
    return Circle(on ? theme.accentText : Color::white())
        .shadow(Color::black().opacity(0.25), 1.5, 0, 1)
        .frame(16, 16)
        .padding(2)
        .frame(34, 20, on ? Alignment::trailing() : Alignment::leading())
        .background(Capsule(on ? theme.accent : theme.text.opacity(0.18)))
        .contentShape(capsule)
        .onTapGesture([isOn] {
            // Reads the binding at the moment of the tap instead of using `on`, which was read
            // when the view was built and may be out of date.
            withAnimation(ViewAnimation::springy(Spring::withResponse(0.25, 1)), [&] { isOn.set(!isOn.get()); });
        })
        .accessibilityLabel("Switch")
        .accessibilityRole(AccessibilityRole::Button)
        .accessibilityValue(on ? "On" : "Off");
}

} // namespace ovra
