#include "calendar-views/DayStrip.h"

#include "calendar-views/DayStripColumn.h"
#include "calendar-views/NavTrace.h"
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

// Columns built once per day, for the key they were built with.
struct ColumnMemo {
    std::map<SystemTime, std::pair<std::string, View>> columns;
};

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
        auto memo = s.state(std::make_shared<ColumnMemo>()).get();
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
        if (scroller->performed != self->request) {
            scroller->performed = self->request;
            perform(scroller, self->request, days, alive);
        }

        std::vector<std::string> ids;
        std::map<std::string, SystemTime> byID;
        for (SystemTime d : days) {
            ids.push_back(dayID(d));
            byID[ids.back()] = d;
        }
        if (memo->columns.size() > 2 * days.size() + 64)
            memo->columns.clear();
        std::string themeKey = self->theme.id + "|" + self->theme.styleKey + "|" + std::to_string(self->revision);
        auto column = [self, byID, memo, themeKey](const std::string& id) {
            SystemTime day = byID.at(id);
            auto it = self->byDay.find(day);
            static const std::vector<Meeting> none;
            const std::vector<Meeting>& meetings = it == self->byDay.end() ? none : it->second;
            std::string key = themeKey + "|" + nowPart(day, meetings, self->now);
            if (self->revision >= 0)
                if (auto found = memo->columns.find(day); found != memo->columns.end() && found->second.first == key)
                    return found->second.second;
            View built = DayStripColumn{day, meetings, self->theme, self->now, self->onClose}.body().frame(
                StripTracking::columnWidth, {});
            if (self->revision >= 0)
                memo->columns[day] = {key, built};
            return built;
        };
        return ScrollView(LazyHStack(Spacing(0), ids, column, StripTracking::columnWidth).frame(Frame{.maxH = infinity}),
                          Axis::Horizontal, scroller->controller())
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
