/*
 * Builds the reminders widget's view tree from the source's current state. body() wraps content()
 * in a component; when live, that component observes the source to rebuild after a change, and
 * start() and stop() tell the source which filter is on screen. content() chooses between the
 * access prompt and the to-do rows, and row() draws one to-do whose check goes back to the source
 * through complete(). Callbacks keep plain pointers to the source, so it must outlive the views
 * made here.
 */
#include "widgets/RemindersWidgetView.h"

#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "platform/Localized.h"
#include "platform/OvraClock.h"
#include "platform/ToolRun.h"
#include "platform/Workspace.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace ovra {

namespace {

constexpr double noBoxWidth = 268;
constexpr int noBoxRows = 5;

} // namespace

RemindersWidgetView::RemindersWidgetView(OverlayTheme theme, std::optional<std::string> list, bool live,
                                         std::optional<Size> box, RemindersSource& source)
    : theme(std::move(theme)), list(std::move(list)), live(live), box(box), source_(source)
{
}

int RemindersWidgetView::rowLimit() const
{
    if (!box || !std::isfinite(box->height))
        return noBoxRows;
    // Clamped as a double first, since casting a value outside int's range is undefined. A height
    // of 190 gives (190 - 30) / 40 = 4 rows; a height of 20 gives -0.25, which is cut to 0 and
    // raised to 1.
    return std::max(1, int(std::clamp((box->height - 30) / 40, -1.0, 1000.0)));
}

std::optional<RemindersWidgetView::DueLine> RemindersWidgetView::dueLine(const RemindersSource::Item& item, SystemTime now)
{
    if (!item.due)
        return std::nullopt;
    SystemTime today = LocalCalendar::startOfDay(now);
    SystemTime day = LocalCalendar::startOfDay(*item.due);
    // A timed to-do is overdue once its moment has passed, so one due at 9:00 is overdue at 10:00
    // the same day; a day-only one waits until its whole day is over. A ticked one is not overdue
    // either way.
    bool overdue = !item.done && (item.dueIsDay ? day < today : *item.due < now);
    DueLine line{.overdue = overdue};
    std::string when = item.dueIsDay ? WidgetView::day(*item.due, now) : DateFormats::timeOnly().format(*item.due);
    if (overdue)
        line.text = localized("Overdue · {}", when);
    else if (day == today)
        line.text = item.dueIsDay ? localized("Today") : when;
    else
        line.text = WidgetView::day(*item.due, now);
    return line;
}

std::string RemindersWidgetView::nearestFolder(const std::string& root)
{
    std::error_code error;
    // The error_code overloads don't throw: a path that can't be made absolute comes back empty
    // and ends at "/", and a folder that can't be examined counts as missing.
    std::filesystem::path at = std::filesystem::absolute(root, error);
    while (!at.empty()) {
        if (std::filesystem::is_directory(at, error))
            return at.string();
        // The root's parent is the root itself, so without this the loop would never end.
        if (at == at.root_path())
            break;
        at = at.parent_path();
    }
    return "/";
}

View RemindersWidgetView::body() const
{
    // The component's closure can run after this object is gone, so it holds a copy.
    RemindersWidgetView self = *this;
    View view = Component("RemindersWidgetView", [self](Scope& s) {
        if (self.live)
            s.observe(observing(self.source_));
        return self.content();
    });
    if (!live)
        return view;
    // Both callbacks copy the same filter, so each stop names the filter its start did. In the id,
    // a lone NUL character stands for no list, which keeps it apart from a list with an empty
    // title.
    RemindersSource* source = &source_;
    // Counted in while on screen in a live window. A new list is a new widget: the old one stops
    // and the new one starts.
    return view.whileShown(true, [source, l = list] { source->start(l); }, [source, l = list] { source->stop(l); })
        .id("reminders " + list.value_or(std::string(1, '\0')));
}

View RemindersWidgetView::content() const
{
    Views rows{Text(list ? *list : localized("Reminders"))
                   .font(WidgetFonts::text(theme, 11, FontWeight::Semibold))
                   .textCase(TextCase::Upper)
                   .tracking(1)
                   .opacity(0.5)};
    RemindersSource::Access access = source_.access();
    // A preview skips the access check and goes straight to the samples.
    if (live && access != RemindersSource::Access::Allowed) {
        bool denied = access == RemindersSource::Access::Denied;
        rows.push_back(Text(denied ? localized("Ovra can't see your reminders.") : localized("Show today's reminders here."))
                           .font(WidgetFonts::text(theme, 13))
                           .opacity(0.7));
        RemindersSource* source = &source_;
        rows.push_back(Button(denied ? localized("Show Folder") : localized("Allow Reminders"), [source, denied] {
                           if (isToolRun())
                               return;
                           if (denied)
                               Workspace::standard().openFolder(nearestFolder(source->root()));
                           else
                               source->requestAccess();
                       }).buttonStyle(SmallThemedButtonStyle(theme, true, false)));
    } else {
        std::vector<RemindersSource::Item> items = live ? source_.items(list) : RemindersSource::samples();
        if (items.size() > std::size_t(rowLimit()))
            items.resize(std::size_t(rowLimit()));
        // The sentence is added on top of the limited rows and uses up none of them.
        if (live && source_.problem())
            rows.push_back(Text(*source_.problem()).font(WidgetFonts::text(theme, 12)).foreground(systemRed().opacity(0.85)));
        if (items.empty())
            rows.push_back(Text(localized("All done for today")).font(WidgetFonts::text(theme, 14)).opacity(0.7));
        for (const auto& item : items)
            rows.push_back(row(item).id(item.id).transition(Transition::opacity().combined(Transition::move(Edge::Leading))));
    }
    View stack = VStack(Spacing(8), HAlign::Leading, std::move(rows))
                     .frame(box ? box->width : noBoxWidth, std::nullopt, Alignment::leading());
    if (!live)
        return stack;
    // The value that triggers the animation: ids in order, each with its done mark. A to-do that
    // arrives, leaves, moves or is ticked changes it; a new title alone doesn't.
    std::vector<std::string> shown;
    for (const auto& item : source_.items(list))
        shown.push_back(item.id + (item.done ? "+" : "-"));
    return stack.animation(ViewAnimation::springy(Spring::withResponse(0.35, 0.85)), shown);
}

View RemindersWidgetView::row(const RemindersSource::Item& item) const
{
    RemindersSource* source = &source_;
    bool tappable = live;
    // The handler copies the item, because the list it comes from is local to content().
    View check = Button(SymbolView(item.done ? "checkmark.circle.fill" : "circle")
                            .font(Font::system(15, FontWeight::Medium))
                            .foreground(item.done ? theme.accent : theme.text.opacity(0.55)),
                        [source, item, tappable] {
                            if (tappable)
                                source->complete(item);
                        })
                     .buttonStyle(ButtonStyle::plain())
                     .help(localized("Mark as done"));
    Views lines{Text(item.title)
                    .font(WidgetFonts::text(theme, 14, FontWeight::Medium))
                    .lineLimit(1)
                    .strikethrough(item.done)
                    .opacity(item.done ? 0.5 : 1)};
    if (auto due = dueLine(item, OvraClock::now()))
        lines.push_back(Text(due->text)
                            .font(WidgetFonts::text(theme, 11.5))
                            .foreground(due->overdue ? systemRed().opacity(0.85) : theme.text.opacity(0.55)));
    return HStack(Spacing(9), VAlign::FirstBaseline, {check, VStack(Spacing(1), HAlign::Leading, std::move(lines))});
}

} // namespace ovra
