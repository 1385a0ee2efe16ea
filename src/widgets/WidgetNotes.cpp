/*
 * Draws the text widget, either from the user's own lines or from the library of quotes and words.
 * Which line or note shows follows from the clock alone: rotationIndex counts whole periods since
 * a fixed origin and row folds that count into the list, so no position is stored and two views
 * with the same time, period and list agree. The index also serves as the view's identity, which
 * lets a change of note cross-fade.
 */
#include "platform/Localized.h"
#include "themes/WidgetOptions.h"
#include "ui/views/View.h"
#include "widgets/NoteLibrary.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

constexpr double shortestRotation = 1;
constexpr double crossFade = 0.6;
// 2001-01-01 00:00:00 UTC, the origin of the rotation.
constexpr std::chrono::seconds rotationOrigin{978307200};

} // namespace

double WidgetView::textScale() const
{
    if (!spot.w || !spot.h)
        return 1;
    // The 32 is the card's inset on both sides. A carded spot 232 high has 200 inside and so
    // scales its fonts by 200 / 150 = 1.33.
    double inner = card() == WidgetCard::None ? *spot.h : *spot.h - 32;
    return std::clamp(inner / 150, 1.0, 1.6);
}

std::vector<std::string> WidgetView::ownLines() const
{
    std::vector<std::string> out;
    // Empty lines are dropped here, so this count can be smaller than that of the stored list and
    // is the one to index by.
    if (spot.options && spot.options->lines)
        for (const std::string& line : *spot.options->lines)
            if (!line.empty())
                out.push_back(line);
    return out;
}

std::optional<double> WidgetView::rotation() const
{
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // values. Infinity is caught by the finite test below, and a period of 0.2 is raised to 1.
    if (!spot.options || !spot.options->rotate || !(*spot.options->rotate > 0))
        return std::nullopt;
    double r = *spot.options->rotate;
    return std::isfinite(r) ? std::max(r, shortestRotation) : std::optional<double>();
}

long long WidgetView::rotationIndex(SystemTime now, double period)
{
    double elapsed = Seconds(now.time_since_epoch() - rotationOrigin).count();
    // Rounding down keeps the steps even across the origin: with a period of 10, 25 seconds after
    // it gives 2 and 5 seconds before it gives -1.
    double index = std::floor(elapsed / std::max(period, shortestRotation));
    // The clamp comes before the cast because converting a double outside the range of long long
    // is undefined.
    return std::isfinite(index) ? (long long)std::clamp(index, -9e15, 9e15) : 0;
}

std::size_t WidgetView::row(long long index, std::size_t size)
{
    if (size == 0)
        return 0;
    long long n = (long long)size;
    // The remainder of a negative number is negative in C++, so the size is added and the
    // remainder taken again: -1 in a list of three gives row 2.
    return std::size_t(((index % n) + n) % n);
}

View WidgetView::ownText(SystemTime now) const
{
    std::vector<std::string> lines = ownLines();
    if (lines.empty())
        return Text(localized("Add some text")).font(WidgetFonts::text(theme, 15)).opacity(0.6);
    HAlign h = alignment();
    double s = textScale();
    // The conditional makes a temporary copy, which this reference keeps alive to the end of the
    // function.
    const auto& label = spot.options ? spot.options->label : std::nullopt;
    Views rows;
    if (label)
        rows.push_back(caption(*label));
    std::optional<double> period = rotation();
    std::optional<long long> shown;
    if (period && lines.size() > 1) {
        // Holds the folded row rather than the raw count, so the id and the animation below follow
        // the line on show. It stays empty when all lines are listed, and then nothing is
        // animated.
        shown = (long long)row(rotationIndex(now, *period), lines.size());
        rows.push_back(Text(lines[std::size_t(*shown)])
                           .font(WidgetFonts::text(theme, 20 * s, FontWeight::Medium))
                           .id("line " + std::to_string(*shown))
                           .transition(Transition::opacity()));
    } else {
        for (std::size_t i = 0; i < lines.size(); ++i)
            rows.push_back(i == 0 ? Text(lines[i]).font(WidgetFonts::text(theme, 20 * s, FontWeight::Medium))
                                  : Text(lines[i]).font(WidgetFonts::text(theme, 15 * s)).opacity(0.7));
    }
    auto b = box();
    View stack = VStack(Spacing(6), h, std::move(rows));
    if (shown && live)
        stack = stack.animation(ViewAnimation::easeInOut(crossFade), *shown);
    return stack
        .frame(Frame{.maxW = b ? b->width : 340}.align(Alignment{h, VAlign::Center}))
        .fixedSize(false, true);
}

View WidgetView::libraryNote(SystemTime now) const
{
    bool isWords = spot.options && spot.options->source == "words";
    std::optional<double> period = rotation();
    // Without a rotation the note follows the library's day index instead of the period count.
    long long index = period ? rotationIndex(now, *period) : NoteLibrary::dayIndex(now);
    HAlign h = alignment();
    double s = textScale();
    const auto& label = spot.options ? spot.options->label : std::nullopt;
    View note;
    if (isWords) {
        const NoteLibrary::Word& w = NoteLibrary::words()[row(index, NoteLibrary::words().size())];
        note = VStack(Spacing(4), h, {
            HStack(Spacing(8), VAlign::FirstBaseline, {
                Text(w.word).font(WidgetFonts::text(theme, 24 * s, FontWeight::Semibold)).foreground(theme.accent),
                Text(localized(w.partOfSpeech)).font(WidgetFonts::text(theme, 12 * s).withItalic()).opacity(0.55),
            }),
            Text(localized(w.meaning)).font(WidgetFonts::text(theme, 14 * s)).opacity(0.8),
        });
    } else {
        const NoteLibrary::Quote& q = NoteLibrary::quotes()[row(index, NoteLibrary::quotes().size())];
        note = VStack(Spacing(6), h, {
            Text("\u201C" + localized(q.text) + "\u201D").font(WidgetFonts::text(theme, 17 * s, FontWeight::Medium)),
            Text("\u2014 " + localized(q.attribution)).font(WidgetFonts::text(theme, 12 * s)).opacity(0.6),
        });
    }
    // A new index gives the note a new identity, so the old one fades out as the new one fades in;
    // the heading stays outside this and does not fade.
    note = note.id("note " + std::to_string(index)).transition(Transition::opacity());
    std::string heading = label ? *label : localized(isWords ? "Word of the day" : "Quote of the day");
    auto b = box();
    View stack = VStack(Spacing(6), h, {caption(heading), note});
    if (live)
        stack = stack.animation(ViewAnimation::easeInOut(crossFade), index);
    return stack
        .frame(Frame{.maxW = b ? b->width : 320}.align(Alignment{h, VAlign::Center}))
        .fixedSize(false, true);
}

} // namespace ovra
