/*
 * Builds the two faces for the coming meeting: a short one with title and time, and a fuller one
 * with people, notes and a join button. The layout functions first turn the widget's box into font
 * scale, line counts and flags for what fits. next and prep then draw a still picture for a given
 * time, while nextFace and prepFace wrap the same drawing in a timeline. Both routes meet in
 * nextFor and prepFor, which take a null meeting to mean that nothing is left today.
 */
#include "calendar/DateFormats.h"
#include "calendar/Meeting.h"
#include "kit/Components.h"
#include "platform/Localized.h"
#include "ui/views/View.h"
#include "widgets/FaceParts.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <cmath>

namespace ovra {

// Without a box the defaults of NextLayout stand. A box 120 high gives scale 120 / 80 = 1.5, and
// (120 - 40) / (1.5 × 22) = 2.4, so two title lines. The floor of one keeps the title visible in a
// very low box.
WidgetView::NextLayout WidgetView::nextLayout() const
{
    NextLayout l;
    if (auto b = box()) {
        l.scale = std::clamp(b->height / 80, 1.0, 1.8);
        l.titleLines = std::max(1, int(std::floor((b->height - 40) / (l.scale * 22))));
        l.maxWidth = b->width;
    }
    return l;
}

WidgetView::PrepLayout WidgetView::prepLayout() const
{
    PrepLayout l;
    auto b = box();
    if (!b)
        return l;
    // A box 300 wide has room for (300 - 120) / 20 = 9 chips.
    l.maxChips = std::clamp(int(std::floor((b->width - 120) / 20)), 3, 12);
    // Height is handed out in order of importance: people first, then the join button, and notes
    // get what remains. A box 200 high leaves 134, then 102 after people and 66 after the button,
    // so (66 - 8) / 17 gives three lines of notes. The order matters, since each step tests what
    // the one before left.
    double spare = b->height - 66;
    l.showPeople = spare >= 32;
    if (l.showPeople)
        spare -= 32;
    l.showJoin = spare >= 36;
    l.noteLines = std::max(0, int(std::floor(((l.showJoin ? spare - 36 : spare) - 8) / 17)));
    l.width = b->width;
    return l;
}

std::string WidgetView::timeLine(const Meeting& meeting, SystemTime now, bool prep)
{
    std::string line = DateFormats::range(meeting.start, meeting.end);
    // A meeting that has already begun falls through: prep marks it as running now, the short face
    // shows just its range.
    if (meeting.start > now)
        return line + localized(" · in {}", duration(Seconds(meeting.start - now).count()));
    return prep ? line + localized(" · now") : line;
}

namespace {

// The meeting's time line: read once, or again every five seconds by itself.
View timeLineText(const Meeting& meeting, SystemTime now, bool prep, bool ticking)
{
    if (!ticking)
        return Text(WidgetView::timeLine(meeting, now, prep));
    // The closure runs after this call has returned, so it captures the meeting by value and not
    // the reference.
    return clockText(5, [meeting, prep](SystemTime at) { return WidgetView::timeLine(meeting, at, prep); });
}

} // namespace

View WidgetView::next(SystemTime now, const NextLayout& l) const
{
    // The pointer handed on points into this local, so nextFor may use it during the call but must
    // copy whatever its views keep.
    std::optional<Meeting> m = data().nextUp(now, current);
    return nextFor(m ? &*m : nullptr, now, l, false);
}

View WidgetView::prep(SystemTime now, const PrepLayout& l) const
{
    std::optional<Meeting> m = data().nextUp(now, current);
    return prepFor(m ? &*m : nullptr, now, l, false);
}

View WidgetView::nextFace(const NextLayout& l) const
{
    WidgetView self = *this;
    // The first function supplies the meeting as the value to compare, the second looks it up
    // again for the time it is given. The countdown is not part of that value; ticking is true so
    // that the time line renews itself.
    return periodicKept(
        5, [self](SystemTime at) { return EquatableValue::of(self.data().nextUp(at, self.current)); },
        [self, l](SystemTime at) {
            std::optional<Meeting> m = self.data().nextUp(at, self.current);
            return self.nextFor(m ? &*m : nullptr, at, l, true);
        });
}

View WidgetView::prepFace(const PrepLayout& l) const
{
    WidgetView self = *this;
    // Same scheme as nextFace, with the fuller drawing.
    return periodicKept(
        5, [self](SystemTime at) { return EquatableValue::of(self.data().nextUp(at, self.current)); },
        [self, l](SystemTime at) {
            std::optional<Meeting> m = self.data().nextUp(at, self.current);
            return self.prepFor(m ? &*m : nullptr, at, l, true);
        });
}

View WidgetView::nextFor(const Meeting* m, SystemTime now, const NextLayout& l, bool ticking) const
{
    HAlign h = alignment();
    Views rows{caption(localized("Next up"))};
    if (m) {
        rows.push_back(Text(m->title).font(WidgetFonts::text(theme, 17 * l.scale, FontWeight::Semibold)).lineLimit(l.titleLines));
        // The time line stops growing at 1.4 while the title goes on to 1.8, which keeps the title
        // dominant in tall boxes.
        rows.push_back(timeLineText(*m, now, false, ticking).font(WidgetFonts::text(theme, 12 * std::min(l.scale, 1.4))).opacity(0.6));
    } else {
        rows.push_back(Text(localized("Nothing else today")).font(WidgetFonts::text(theme, 15)).opacity(0.7));
    }
    return VStack(Spacing(4), h, std::move(rows)).frame(Frame{.maxW = l.maxWidth}.align(Alignment{h, VAlign::Center}));
}

View WidgetView::prepFor(const Meeting* m, SystemTime now, const PrepLayout& l, bool ticking) const
{
    Views rows{caption(localized("Get ready"))};
    if (!m) {
        rows.push_back(Text(localized("Nothing else today")).font(WidgetFonts::text(theme, 15)).opacity(0.7));
    } else {
        rows.push_back(VStack(Spacing(2), HAlign::Leading, {
            Text(m->title).font(WidgetFonts::text(theme, 17, FontWeight::Semibold)).lineLimit(2),
            timeLineText(*m, now, true, ticking).font(WidgetFonts::text(theme, 12)).opacity(0.6),
        }));
        if (l.showPeople && !m->people.empty()) {
            Views chips;
            auto circle = [](Rect r) { return Path::ellipse(r); };
            // The chips stop at the layout's limit, but the text after them is still given the
            // whole meeting. Ids use the position, so two people with the same name stay distinct.
            for (std::size_t i = 0; i < std::min<std::size_t>(m->people.size(), std::size_t(l.maxChips)); ++i) {
                const std::string& name = m->people[i];
                chips.push_back(Text(initials(name))
                                    .font(WidgetFonts::text(theme, 10, FontWeight::Bold))
                                    .foreground(theme.accentText)
                                    .frame(24, 24)
                                    .background(Circle(theme.accent))
                                    .overlay(StrokeBorder(circle, theme.text.opacity(0.25)))
                                    .help(name)
                                    .id("chip " + std::to_string(i)));
            }
            // The row's spacing of -6 makes the chips overlap; the padding of 14 undoes that for
            // the text and leaves a gap of 8.
            chips.push_back(Text(people(*m)).font(WidgetFonts::text(theme, 12)).opacity(0.65).lineLimit(1).padding(Edge::Leading, 14));
            rows.push_back(HStack(Spacing(-6), VAlign::Center, std::move(chips)));
        }
        if (m->notes && l.noteLines > 0)
            rows.push_back(Text(*m->notes)
                               .font(WidgetFonts::text(theme, 12.5))
                               .opacity(0.75)
                               .lineLimit(l.noteLines)
                               .fixedSize(false, true));
        if (l.showJoin && m->joinURL) {
            auto service = m->provider();
            std::string title = service ? localized("Join {}", *service) : localized("Join");
            // The button looks the same in a widget that is not live, but pressing it does nothing
            // there.
            bool canJoin = live;
            rows.push_back(Button(title, [meeting = *m, canJoin] {
                               if (canJoin)
                                   meeting.join();
                           }).buttonStyle(SmallThemedButtonStyle(theme, true, false)));
        }
    }
    return VStack(Spacing(8), HAlign::Leading, std::move(rows)).frame(l.width, std::nullopt, Alignment::leading());
}

} // namespace ovra
