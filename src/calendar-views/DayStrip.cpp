#include "calendar-views/DayStrip.h"

#include "calendar-views/DayStripColumn.h"
#include "calendar-views/NavTrace.h"
#include "calendar-views/StripCommand.h"
#include "calendar-views/StripScroller.h"
#include "calendar/LocalCalendar.h"
#include "platform/OvraClock.h"
#include "ui/views/View.h"

#include <memory>

namespace ovra {

namespace {

const std::string stripFrameKey = "calendar.strip.frame";

// Runs the action two main-loop turns later, after the layout the triggering change caused.
void afterLayout(std::function<void()> action)
{
    MainLoop::main().post([action] { MainLoop::main().post(action); });
}

std::string dayID(SystemTime day)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count());
}

void perform(const std::shared_ptr<StripScroller>& scroller, const StripRequest& request,
             const std::vector<SystemTime>& days, Lifetime::Token alive)
{
    NavTrace::log("strip perform " + request.describe());
    afterLayout([scroller, request, days, alive] {
        if (!alive)
            return;
        switch (request.kind) {
        case StripRequest::Kind::Show:
            if (auto i = StripTracking::indexOf(days, request.date))
                scroller->scroll(*i * StripTracking::columnWidth, false);
            break;
        case StripRequest::Kind::Page:
            scroller->scroll(StripTracking::pageTarget(scroller->offset(), request.count), true);
            break;
        case StripRequest::Kind::Today:
            if (auto i = StripTracking::indexOf(days, OvraClock::now()))
                scroller->scroll(*i * StripTracking::columnWidth, true);
            break;
        }
    });
}

// Columns are built a page ahead of the visible ones on each side and kept two pages away, so a
// page step glides over columns built before, and a step back over columns drawn before.
constexpr double pageWidth = StripTracking::pageColumns * StripTracking::columnWidth;
constexpr LazyBand columnBand{.ahead = pageWidth, .kept = 2 * pageWidth};

} // namespace

std::string DayStrip::nowPart(SystemTime day, const std::vector<Meeting>& meetings, SystemTime now)
{
    SystemTime next = LocalCalendar::startOfDay(day, 1);
    bool live = day <= now && now < next;
    for (const Meeting& m : meetings)
        live = live || (m.start <= now && now < m.end);
    if (live)
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    return next <= now ? "past" : "future";
}

View DayStrip::body() const
{
    auto self = std::make_shared<const DayStrip>(*this);
    return Component("DayStrip", [self](Scope& s) {
        auto scrollerState = s.state(std::shared_ptr<StripScroller>{});
        if (!*scrollerState)
            scrollerState.set(std::make_shared<StripScroller>());
        std::shared_ptr<StripScroller> scroller = *scrollerState;
        Lifetime::Token alive = s.life().token();

        // Every offset change (a scroll, a command) goes through the tracking.
        auto days = self->days;
        auto reports = self->reports;
        // Weak: the scroller's own controller keeps this, and a strong hold would keep the scroller
        // (and the controller) after the strip has gone.
        auto track = [weak = std::weak_ptr<StripScroller>(scroller), days, reports] {
            if (auto scroller = weak.lock())
                scroller->track.scrolled(scroller->offset(), scroller->viewport(), days, OvraClock::now(), reports);
        };
        scroller->controller()->onOffsetChange = [track](Point) { track(); };

        if (!scroller->days.empty() && scroller->days != days)
            if (auto shift = StripTracking::keepInPlace(scroller->days, days))
                afterLayout([scroller, shift = *shift, alive] {
                    if (alive)
                        scroller->scroll(scroller->offset() + shift, false);
                });
        scroller->days = days;
        // Commands are read apart from the columns: a page step runs this and not the strip's body.
        View commands = Component("DayStripCommands", [self, scroller, days](Scope& s) {
            if (self->command)
                s.observe(self->command);
            const StripRequest& request = self->command ? self->command->request.get() : self->request;
            if (scroller->performed != request) {
                scroller->performed = request;
                perform(scroller, request, days, s.life().token());
            }
            return EmptyView();
        });

        std::vector<std::string> ids;
        std::map<std::string, SystemTime> byID;
        for (SystemTime d : days) {
            ids.push_back(dayID(d));
            byID[ids.back()] = d;
        }
        std::string themeKey = self->theme.id + "|" + self->theme.styleKey + "|" + std::to_string(self->revision);
        auto column = [self, byID, themeKey](const std::string& id) {
            SystemTime day = byID.at(id);
            auto it = self->byDay.find(day);
            static const std::vector<Meeting> none;
            const std::vector<Meeting>& meetings = it == self->byDay.end() ? none : it->second;
            View built = DayStripColumn{day, meetings, self->theme, self->now, self->onClose}.body().frame(
                StripTracking::columnWidth, {});
            // Kept as it was built while the day's meetings, the theme and what the time means for
            // the day stay the same.
            if (self->revision < 0)
                return built;
            return built.equatable(themeKey + "|" + id + "|" + nowPart(day, meetings, self->now));
        };
        return ScrollView(LazyHStack(Spacing(0), ids, column, StripTracking::columnWidth, columnBand).frame(Frame{.maxH = infinity}),
                          Axis::Horizontal, scroller->controller())
            .background(commands)
            .framePreference(stripFrameKey)
            .onPreferenceChange(stripFrameKey,
                                [scroller, track](const std::vector<std::any>&) {
                                    // Laid out (or resized): a scroll asked for earlier, and the position.
                                    scroller->applyPending();
                                    track();
                                })
            .onAppear([] { NavTrace::log("strip appear"); })
            .onDisappear([] { NavTrace::log("strip disappear"); });
    });
}

} // namespace ovra
