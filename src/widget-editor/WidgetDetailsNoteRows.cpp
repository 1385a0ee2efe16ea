/*
 * Builds the option rows for note and picture widgets and runs the photo picking behind them. Each
 * row edits through a binding whose getter reads the options afresh from a copied context and
 * whose setter goes through `editOptions`, so the rows keep no second copy of a value. Which rows
 * appear is decided when the list is built, from the options at that moment. Picking a photo is
 * asynchronous: the file panel comes first, then a worker turns the file into text, and the
 * options change only after both waits.
 */
#include "kit/Components.h"
#include "kit/OvraPicker.h"
#include "overlay/OverlayPanels.h"
#include "platform/MainLoop.h"
#include "platform/PictureDecoder.h"
#include "platform/WorkerPool.h"
#include "ui/FilePicker.h"
#include "ui/views/Grid.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"
#include "widget-editor/WidgetDetails.h"
#include "widget-editor/WidgetDetailRows.h"
#include "widget-editor/WidgetOptionEdits.h"
#include "widgets/WidgetImages.h"

namespace ovra {

namespace Edits = WidgetOptionEdits;

namespace DetailRows {

namespace {

// Picker value that stands for an unset `source`; the setter in `noteRows` turns it back into an
// empty option instead of storing it.
constexpr const char* mine = "mine";
// Picker value for the user's own photo. Choosing it starts `pickPhoto` and is not written to
// `image`.
constexpr const char* photoChoice = "photo";
constexpr double linesHeight = 70;

std::vector<OvraOption<double>> rotations(const std::vector<std::pair<double, std::string>>& entries)
{
    std::vector<OvraOption<double>> out;
    // The size is read before the push, so it equals the index of the entry being added. With 0, 5
    // and 10 the divider lands above 5 and sets the first choice apart from the intervals.
    for (const auto& [value, label] : entries)
        out.push_back({.value = value, .label = label, .dividerBefore = out.size() == 1});
    return out;
}

View rotateRow(const Context& c, std::string title, const std::vector<std::pair<double, std::string>>& entries)
{
    // The binding's closures outlive this call, so they capture a copy of the context and not the
    // reference.
    Context ctx = c;
    Binding<double> rotate([ctx] { return ctx.options().rotate.value_or(0); },
                           [ctx](double v) { ctx.editOptions([&](WidgetOptions& o) { o.rotate = Edits::rotate(v); }); });
    return GridRow({name(c, std::move(title)), OvraPicker(c.theme, rotate, rotations(entries)).fixedSize()},
                   VAlign::FirstBaseline);
}

View linesRow(const Context& c)
{
    Context ctx = c;
    // The option holds separate lines and the editor one string, so each edit goes through
    // `Edits::lines` and each read through `Edits::linesText`.
    Binding<std::string> text([ctx] { return Edits::linesText(ctx.options().lines); },
                              [ctx](std::string t) { ctx.editOptions([&](WidgetOptions& o) { o.lines = Edits::lines(t); }); });
    // Equal minimum and maximum heights hold the editor at 70 however much is typed, while its
    // width may grow.
    View editor = TextEditor(text)
                      .font(Font::system(13))
                      .foreground(c.theme.text)
                      .frame(Frame{.maxW = infinity, .minH = linesHeight, .maxH = linesHeight})
                      .overlay(StrokeBorder([](Rect r) { return Path::roundedRect(r, 5); }, c.theme.text.opacity(0.2)));
    return GridRow({name(c, "Lines").padding(Edge::Top, 2), editor}, VAlign::Top);
}

} // namespace

Views noteRows(const Context& c)
{
    Context ctx = c;
    // Read once to choose the rows below; the picker's binding reads the live value instead.
    auto source = c.options().source;
    Binding<std::string> shows([ctx] { return ctx.options().source.value_or(mine); },
                               [ctx](std::string v) {
                                   ctx.editOptions([&](WidgetOptions& o) {
                                       // Picking "My words" clears the option, so it ends up the
                                       // same as a source that was not set.
                                       o.source = v == mine ? std::nullopt : std::optional<std::string>(v);
                                   });
                               });
    Views rows{GridRow({name(c, "Shows"),
                        OvraPicker(c.theme, shows,
                                   std::vector<std::pair<std::string, std::string>>{
                                       {mine, "My words"}, {"quotes", "Quote of the day"}, {"words", "Word of the day"}})
                            .fixedSize()},
                       VAlign::FirstBaseline)};
    // A stored "mine" counts like an unset source. The else branch may read `*source` because it
    // is reached only with a value present.
    if (!source || *source == mine) {
        rows.push_back(linesRow(c));
        rows.push_back(rotateRow(c, "Show",
                                 {{0, "All lines"},
                                  {5, "One at a time, every 5 s"},
                                  {10, "One at a time, every 10 s"},
                                  {30, "One at a time, every 30 s"},
                                  {60, "One at a time, every minute"}}));
        rows.push_back(textRow(c, "Label", "Optional, like Today's focus", &WidgetOptions::label));
    } else {
        // Both lists write the same `rotate` option in seconds, so 60 means a minute in either.
        rows.push_back(rotateRow(c, "Changes", {{0, "Once a day"}, {60, "Every minute"}, {600, "Every 10 minutes"}}));
        // The text shown depends on the source: "words" has its own, and other sources that get
        // here share the quote one.
        rows.push_back(textRow(c, "Label", *source == "words" ? "Word of the day" : "Quote of the day", &WidgetOptions::label));
    }
    return rows;
}

Views pictureRows(const Context& c)
{
    Context ctx = c;
    WidgetOptions now = c.options();
    bool hasPhoto = now.photo.has_value();
    Binding<std::string> picture(
        [ctx] {
            WidgetOptions o = ctx.options();
            // A stored photo outranks `image`: with a photo and "zen" both set this answers
            // "photo", and with neither it answers "theme".
            return o.photo ? std::string(photoChoice) : o.image.value_or("theme");
        },
        [ctx](std::string v) {
            // Nothing is edited at this point, so the getter keeps giving the previous choice
            // while the panel is open and after a cancelled pick.
            if (v == photoChoice) {
                spawn([ctx]() -> Task<void> { co_await WidgetDetails::pickPhoto(ctx.spot); });
                return;
            }
            // The photo has to go, or the getter would keep answering "photo" whatever `image`
            // says.
            ctx.editOptions([](WidgetOptions& o) { o.photo.reset(); });
            ctx.editOptions([&](WidgetOptions& o) { o.image = v; });
        });
    std::vector<OvraOption<std::string>> options{
        {.value = "theme", .label = "Theme's background", .icon = "paintpalette"},
        {.value = "zen", .label = "Zen garden", .icon = "leaf"},
        {.value = "space", .label = "Deep space", .icon = "sparkles"},
        {.value = "lofi", .label = "Lo-fi room", .icon = "cup.and.saucer"},
        {.value = photoChoice, .label = hasPhoto ? "My picture" : "Choose a picture…", .icon = "photo", .dividerBefore = true},
    };
    Views controls{OvraPicker(c.theme, picture, std::move(options)).fixedSize()};
    // With a photo stored the picker already stands on its entry; this button runs the same
    // `pickPhoto` to replace it.
    if (hasPhoto)
        controls.push_back(Button("Change…",
                                  [ctx] { spawn([ctx]() -> Task<void> { co_await WidgetDetails::pickPhoto(ctx.spot); }); })
                               .buttonStyle(SmallThemedButtonStyle(c.theme, false)));
    return {GridRow({name(c, "Picture"), HStack(Spacing(8), VAlign::Center, std::move(controls))}, VAlign::FirstBaseline),
            textRow(c, "Caption", "Optional", &WidgetOptions::label)};
}

} // namespace DetailRows

// The extensions come from `PictureDecoder`, so there is no second list here to keep in step.
FileRequest WidgetDetails::photoPanel()
{
    return FileRequest{.message = "Choose a picture for the widget",
                       .filterName = "Pictures",
                       .extensions = PictureDecoder::userFileExtensions()};
}

// Leaves the options untouched when the panel is cancelled or the conversion yields nothing. The
// binding is taken by value so that it lives in the coroutine frame across both waits.
Task<void> WidgetDetails::pickPhoto(Binding<WidgetSpot> spot)
{
    std::optional<FilePick> pick;
    FileRequest request = photoPanel();
    // Capturing locals by reference works because this coroutine waits for `run` before going on,
    // which keeps its frame and both locals alive.
    auto run = [&pick, &request]() -> Task<void> { pick = co_await FilePicker::open(request); };
    co_await OverlayPanels::runAboveMenu(run);
    if (!pick || !pick->isChosen())
        co_return;
    // Decoding and encoding a large photo takes a while: off the main loop, the result back on it.
    auto made = std::make_shared<std::optional<std::string>>();
    std::string path = pick->path;
    // Turns the pool's two callbacks into one wait: the first fills `made` on the worker, the
    // second resolves once that is done. The resolved value is always true, so a failed conversion
    // shows only as an empty `made`.
    std::function<void(Resolver<bool>)> work = [made, path](Resolver<bool> done) {
        WorkerPool::shared().run([made, path] { *made = WidgetImages::photo(path); }, [done]() mutable { done.resolve(true); });
    };
    co_await awaitCallback<bool>(work);
    if (!*made)
        co_return;
    DetailRows::Context c{spot};
    std::string text = std::move(**made);
    c.editOptions([&](WidgetOptions& o) { o.photo = text; });
    // The counterpart of the picker's setter, which clears the photo when a background is chosen:
    // either path leaves just one of the two options set.
    c.editOptions([](WidgetOptions& o) { o.image.reset(); });
}

} // namespace ovra
