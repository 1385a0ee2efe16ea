/*
 * Builds the popover that edits one widget, along with the row helpers the kind-specific rows
 * share. Controls read the widget through a binding and write by reading it again, changing the
 * copy and setting the whole of it. The body takes the theme and the current widget, then
 * assembles a header, the kind's rows, the common rows and a remove button. The three row groups
 * are memoised on the values they read, so a key must grow whenever its builder starts to read
 * something new.
 */
#include "widget-editor/WidgetDetails.h"

#include "kit/Components.h"
#include "kit/OvraControls.h"
#include "kit/OvraPicker.h"
#include "kit/PopupCenter.h"
#include "kit/ThemeFont.h"
#include "ui/views/Grid.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"
#include "widget-editor/WidgetDetailRows.h"
#include "widget-editor/WidgetOptionEdits.h"
#include "widget-editor/WidgetStyleDetails.h"
#include "widgets/RemindersSource.h"

#include <tuple>

namespace ovra {

namespace Edits = WidgetOptionEdits;

namespace DetailRows {

namespace {

// The popover's divider padding is worked out from this spacing too, so changing it also moves the
// gap around the divider.
constexpr double rowSpacing = 10;
constexpr double columnSpacing = 12;

} // namespace

WidgetOptions Context::options() const { return Edits::o(current()); }

// The widget is read at the moment of the write, so fields changed since the control was built are
// kept. The change runs on a local copy and reaches the binding in a single set.
void Context::edit(const std::function<void(WidgetSpot&)>& change) const
{
    WidgetSpot s = spot.get();
    change(s);
    spot.set(std::move(s));
}

void Context::editOptions(const std::function<void(WidgetOptions&)>& change) const
{
    // Going through edit means the options are taken from the freshly read widget, and the result
    // is one write of the whole widget.
    edit([&change](WidgetSpot& s) {
        WidgetOptions o = Edits::o(s);
        change(o);
        Edits::setO(s, o);
    });
}

View name(const Context& c, std::string title)
{
    return Text(std::move(title)).foreground(c.theme.text.opacity(0.6)).gridColumnAlignment(HAlign::Trailing);
}

View note(const Context& c, std::string text)
{
    // The clear cell stands in for a label and keeps the text in the control column.
    return GridRow({ColorView(Color::clear()).frame(1, 1),
                    Text(std::move(text))
                        .font(themeSystemFont(c.theme, 11))
                        .foreground(c.theme.text.opacity(0.6))
                        .fixedSize(false, true)
                        // A grid column is as wide as its cells' ideal widths: a small ideal lets it wrap.
                        .frame(Frame{.idealW = 200, .maxW = infinity}.align(Alignment::leading()))});
}

View field(const Context& c, std::string prompt, Binding<std::string> text, std::function<void()> onSubmit)
{
    // Flexible, so a long text scrolls inside the field instead of widening the grid's column.
    return ThemedFieldBox(TextField(std::move(prompt), std::move(text), std::move(onSubmit)), c.theme)
        .frame(Frame{.minW = 60, .idealW = 160, .maxW = infinity});
}

View draftField(const Context& c, std::string id, std::string prompt, std::function<std::string()> shown,
                std::function<void(const std::string&)> typed)
{
    Context ctx = c;
    // The id is part of the component's name, which tells the draft fields of one popover apart.
    return Component("DraftField:" + id, [ctx, prompt, shown, typed](Scope& s) {
        auto draft = s.state(std::optional<std::string>());
        auto focused = s.state(false);
        // The draft wins only with the focus and after something was typed; a field that has just
        // been focused still shows the stored text. This lets half-typed input stand even when its
        // normalised form differs.
        Binding<std::string> text([draft, focused, shown] { return *focused && *draft ? **draft : shown(); },
                                  [draft, typed](std::string t) {
                                      // The draft is set before the callback stores anything, so a
                                      // rebuild set off by that write already finds the raw text.
                                      draft.set(t);
                                      typed(t);
                                  });
        // Losing the focus drops the draft, so the field goes back to the stored text and a later
        // focus doesn't bring old input back.
        Binding<bool> focus([focused] { return *focused; },
                            [focused, draft](bool on) {
                                focused.set(on);
                                if (!on)
                                    draft.set(std::nullopt);
                            });
        return field(ctx, prompt, text).focused(focus);
    });
}

// The member pointer picks which optional string of the options the row edits, so one builder
// serves several fields. An unset field reads as empty text, which lets the prompt show.
View textRow(const Context& c, std::string title, std::string prompt, std::optional<std::string> WidgetOptions::*member)
{
    Context ctx = c;
    Binding<std::string> text([ctx, member] { return (ctx.options().*member).value_or(std::string()); },
                              [ctx, member](std::string t) {
                                  // The stored value is cut here as well as limited in the field,
                                  // so what is stored follows the same rule whatever the field
                                  // passes on.
                                  ctx.editOptions([&](WidgetOptions& o) { o.*member = Edits::cut(t); });
                              });
    return GridRow({name(c, std::move(title)),
                    field(c, std::move(prompt), text).characterLimit(Edits::labelCharacters)},
                   VAlign::Center);
}

View timeFormatRow(const Context& c)
{
    Context ctx = c;
    // There are three states: unset follows the computer, false is 12-hour and true is 24-hour.
    // Unset has to stay distinct from false, so the binding carries the optional itself.
    Binding<std::optional<bool>> hours([ctx] { return ctx.options().hours24; },
                                       [ctx](std::optional<bool> v) { ctx.editOptions([&](WidgetOptions& o) { o.hours24 = v; }); });
    std::vector<OvraOption<std::optional<bool>>> options{
        {.value = std::nullopt, .label = "As on this computer"},
        {.value = false, .label = "12-hour", .dividerBefore = true},
        {.value = true, .label = "24-hour"},
    };
    return GridRow({name(c, "Time"), OvraPicker(c.theme, hours, std::move(options)).fixedSize()}, VAlign::FirstBaseline);
}

// The bounds are in hours and may be halves, such as 0 and 23.5; each half-hour step offered
// becomes one option, with the number as its value.
View hourPicker(const Context& c, Binding<double> hours, double lower, double upper)
{
    std::vector<OvraOption<double>> options;
    for (double h : Edits::halfHours(lower, upper))
        options.push_back({.value = h, .label = Edits::hourLabel(h)});
    return OvraPicker(c.theme, std::move(hours), std::move(options)).fixedSize();
}

View workdayRows(const Context& c)
{
    Context ctx = c;
    // An unset start shows the default without storing it; a value is written only when the user
    // picks one.
    Binding<double> start([ctx] { return ctx.options().start.value_or(Edits::workdayStart); },
                          [ctx](double v) { ctx.editOptions([&](WidgetOptions& o) { o.start = v; }); });
    // The end passes through endHour with the start from the same freshly read options, so it is
    // judged against the stored start and not one seen when the row was built. That start may
    // still be unset.
    Binding<double> end([ctx] { return ctx.options().end.value_or(Edits::workdayEnd); },
                        [ctx](double v) { ctx.editOptions([&](WidgetOptions& o) { o.end = Edits::endHour(v, o.start); }); });
    // The ranges are shifted by half an hour, 0 to 23.5 and 0.5 to 24, so even the latest start
    // leaves an end after it to pick.
    return GridRow({name(c, "Workday"),
                    HStack(Spacing(6), VAlign::Center,
                           {hourPicker(c, start, 0, 23.5), Text("to").foreground(c.theme.text.opacity(0.6)),
                            hourPicker(c, end, 0.5, 24)})},
                   VAlign::FirstBaseline);
}

} // namespace DetailRows

using namespace DetailRows;

namespace {

// Reads nothing but the kind and the theme, which is why those two are enough for its memo key.
View header(const Context& c, WidgetKind kind)
{
    const OverlayTheme& t = c.theme;
    View icon = SymbolView(std::string(symbol(kind)))
                    .font(Font::system(14, FontWeight::Semibold))
                    .foreground(t.accentText)
                    .frame(30, 30)
                    .background(RoundedRectangle(8, t.accent));
    return HStack(Spacing(10), VAlign::Center,
                  {icon, VStack(Spacing(1), HAlign::Leading,
                                {Text(std::string(label(kind))).font(Font::system(13, FontWeight::Semibold)).foreground(t.text),
                                 Text(std::string(blurb(kind)))
                                     .font(themeSystemFont(t, 11))
                                     .foreground(t.text.opacity(0.6))
                                     .fixedSize(false, true)
                                     .frame(Frame::maxWidth(infinity).align(Alignment::leading()))})});
}

// What the reminders rows read of the shared source besides the widget.
std::tuple<int, std::vector<std::string>> remindersState(WidgetKind kind)
{
    // Other kinds give the same empty value each time, so their memo key doesn't change with the
    // reminders source.
    if (kind != WidgetKind::Reminders)
        return {};
    const RemindersSource& source = RemindersSource::shared();
    return {int(source.access()), source.lists()};
}

Views commonRows(const Context& c)
{
    const OverlayTheme& t = c.theme;
    WidgetSpot now = c.current();
    Views size{Text(WidgetOptionEdits::sizeText(now)).font(Font::system(13).withMonospacedDigits()).foreground(t.text)};
    // Reset is offered only when canReset says so. It unsets the width and height and puts the
    // scale back to 1; each step rereads the widget and changes one field.
    if (WidgetOptionEdits::canReset(now))
        size.push_back(Button("Reset",
                              [c] {
                                  c.edit([](WidgetSpot& s) { s.w.reset(); });
                                  c.edit([](WidgetSpot& s) { s.h.reset(); });
                                  c.edit([](WidgetSpot& s) { s.size = 1; });
                              })
                           .buttonStyle(SmallThemedButtonStyle(t, false)));

    // An unset card means the widget follows the others, which is a different choice from the card
    // None.
    Binding<std::optional<WidgetCard>> card([c] { return c.current().card; },
                                            [c](std::optional<WidgetCard> v) { c.edit([&](WidgetSpot& s) { s.card = v; }); });
    std::vector<OvraOption<std::optional<WidgetCard>>> cards{
        {.value = std::nullopt, .label = "Same as others"},
        {.value = WidgetCard::Glass, .label = "Glass", .dividerBefore = true},
        {.value = WidgetCard::Solid, .label = "Solid"},
        {.value = WidgetCard::None, .label = "None"},
    };

    Binding<std::optional<std::string>> highlights(
        [c] {
            // The widget may have no style at all; that reads the same as a style without an
            // accent, and the picker shows the first option.
            auto style = c.current().style;
            return style ? style->accent : std::nullopt;
        },
        [c](std::optional<std::string> v) {
            // The present style is handed over with the picked colour, since the accent is one
            // part of the style and not the whole of it.
            c.edit([&](WidgetSpot& s) { s.style = WidgetOptionEdits::highlights(s.style, v); });
        });
    std::vector<OvraOption<std::optional<std::string>>> colours{{.value = std::nullopt, .label = "Same as others"}};
    // The dot shows each colour as the current theme renders it. The size is still 1 for the first
    // colour, so only that one gets a divider above it.
    for (const auto& [key, text] : WidgetStyleDetails::colorChoices())
        colours.push_back({.value = key, .label = text, .dot = widgetColor(t, key), .dividerBefore = colours.size() == 1});

    return {
        GridRow({name(c, "Size"), HStack(Spacing(10), VAlign::Center, std::move(size))}, VAlign::FirstBaseline),
        note(c, "Drag the dot in its bottom-right corner to resize it."),
        GridRow({name(c, "Card"), OvraPicker(t, card, std::move(cards)).fixedSize()}, VAlign::FirstBaseline),
        GridRow({name(c, "Highlights"), OvraPicker(t, highlights, std::move(colours)).fixedSize()}, VAlign::FirstBaseline),
    };
}

} // namespace

// Time needs the width only for its world look, so switching that look can change the popover's
// width while the kind stays the same.
bool WidgetDetails::wide(const WidgetSpot& spot)
{
    switch (spot.kind) {
    case WidgetKind::Text:
    case WidgetKind::Music:
    case WidgetKind::System:
    case WidgetKind::Meetings:
    case WidgetKind::Day: return true;
    case WidgetKind::Time: return spot.look() == "world";
    default: return false;
    }
}

View WidgetDetails::body() const
{
    WidgetDetails self = *this;
    return Component("WidgetDetails", [self](Scope& s) {
        auto popup = s.environment(popupTheme);
        // A popover without a theme in its environment falls back to midnight. The context holds
        // the binding, so closures built from it read the live widget, while the snapshot below
        // serves only this build.
        Context c{self.spot, self.screen, popup ? *popup : OverlayTheme::named("midnight")};
        WidgetSpot now = c.current();
        // The reminders rows follow the source's access and list names.
        if (now.kind == WidgetKind::Reminders) {
            RemindersSource* source = &RemindersSource::shared();
            s.observe(std::make_shared<ObservedObject>(
                [source](std::function<void()> changed) { return source->observe(std::move(changed)); }));
        }
        auto onRemove = self.onRemove;
        // The callback is copied out and tested on click, so a popover without one simply does
        // nothing.
        View remove = Button(Label("Remove Widget", "minus.circle"),
                             [onRemove] {
                                 if (onRemove)
                                     onRemove();
                             },
                             ButtonRole::Destructive)
                          .foreground(systemRed());
        // A keystroke in one row rebuilds the rows that read what it changed: the header follows the
        // kind, the common rows their own fields, and the kind rows the rest of the widget.
        std::string themeKey = c.theme.styleKey.empty() ? c.theme.id : c.theme.styleKey;
        // The theme key is the style key, or the theme's id when that is empty, and it is in all
        // three memo keys because the rows bake in theme colours.
        View head = s.memo(std::tuple{int(now.kind), themeKey}, [&] { return header(c, now.kind); });
        // The screen belongs in the key because it decides which styles are offered, and the
        // reminders state because the access and list rows are built from it. Leaving either out
        // would keep stale rows on show.
        Views kind = s.memo(std::tuple{now.kind, now.options, int(self.screen), themeKey, remindersState(now.kind)},
                            [&] { return kindRows(c); });
        // These are the widget fields the common rows read, so typing in a kind's text field
        // leaves them as they are.
        Views common = s.memo(std::tuple{now.w, now.h, now.size, now.card, now.style, themeKey},
                              [&] { return commonRows(c); });
        // One grid, so the kind's rows and the common rows share their label column.
        Views rows = std::move(kind);
        // The padding adds (14 - 10) / 2 = 2 on each side to the grid's own spacing of 10, so 12
        // separates the divider from its neighbours.
        rows.push_back(Divider().padding(Edge::Vertical, (14 - rowSpacing) / 2));
        rows.insert(rows.end(), std::make_move_iterator(common.begin()), std::make_move_iterator(common.end()));
        // The width is 360 or 320 by the current kind and look; the height is left to the content.
        return VStack(Spacing(14), HAlign::Leading,
                      {head, Grid(std::move(rows), Alignment{HAlign::Leading, VAlign::FirstBaseline}, columnSpacing, rowSpacing),
                       Divider(), remove})
            .padding(16)
            .frame(wide(now) ? wideWidth : width, std::nullopt, Alignment::topLeading());
    });
}

} // namespace ovra
