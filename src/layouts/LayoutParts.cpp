/*
 * Connects layouts to the environment and to time. The environment readers wrap their content in a
 * Component, so the lookup happens when that component is built and not when the layout calls the
 * helper. The two tickers turn a tick's date into a drawing time and build the Moment from it, so
 * content gets a Moment and a `now` that agree. The rest is small arithmetic on times.
 */
#include "layouts/LayoutParts.h"

#include "overlay/CardParts.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/Urgency.h"
#include "platform/OvraClock.h"
#include "platform/PerfRecorder.h"
#include "ui/FrameClock.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {
// Seconds from 1970 to 2001-01-01 UTC.
constexpr double referenceEpoch = 978307200;
} // namespace

View cardPart(View content, CardPart part)
{
    return Component("CardPart", [content, part](Scope& scope) {
        // With no set of parts in the environment everything is shown; a part is hidden just when
        // a set exists and lacks it.
        auto parts = scope.environment(cardParts);
        if (parts && !parts->contains(part))
            return EmptyView();
        return content;
    });
}

View fullBleed(View content)
{
    return Component("FullBleed", [content](Scope& scope) {
        LayoutNudge nudge = scope.environment(layoutNudge);
        // The floor of 0.1 keeps the divisions below finite. With scale 0.8 and a move of 40, the
        // content is scaled by 1.25 and moved by -50; the card then turns -50 into -40 and adds
        // 40, which lands on 0.
        double s = std::max(nudge.scale, 0.1);
        if (s == 1 && nudge.offset.width == 0 && nudge.offset.height == 0)
            return content;
        // The card scales about the centre and then moves; undo the move, then the scale.
        return content.scaleEffect(1 / s).offset(-nudge.offset.width / s, -nudge.offset.height / s);
    });
}

View staged(View content, int step, double gap, double rise) { return StagedReveal(content, step, gap, rise); }

View withUrgency(std::function<View(const std::optional<Urgency>&)> content)
{
    return Component("UrgencyReader", [content](Scope& scope) { return content(scope.environment(urgencyKey)); });
}

View withUrgencyAndLive(std::function<View(const std::optional<Urgency>&, bool)> content)
{
    return Component("UrgencyLiveReader", [content](Scope& scope) {
        return content(scope.environment(urgencyKey), scope.environment(revealLive));
    });
}

SystemTime drawingTime(SystemTime date) { return OvraClock::at(date); }

View liveMoment(SystemTime start, const std::optional<Urgency>& urgency, double by,
                std::function<View(const Moment&, SystemTime)> content)
{
    // The urgency is captured by value because ticks outlive this call.
    return LivePeriodic(systemNow(), by, [start, urgency, content](const LiveTick& tick) {
        SystemTime now = drawingTime(tick.date);
        return content(Moment(start, now, urgency), now);
    });
}

View frameMoment(SystemTime start, const std::optional<Urgency>& urgency, bool live, std::string name,
                 std::function<View(const Moment&, SystemTime)> content)
{
    return TimelineView(TimelineSchedule::animation(!live), [start, urgency, name, content](const TimelineContext& c) {
        // The recorder gets the frame's own date, not the drawing time, so a clock override does
        // not distort the frame timing.
        PerfRecorder::shared().tick(name, mediaTime(c.date));
        SystemTime now = drawingTime(c.date);
        return content(Moment(start, now, urgency), now);
    }, live ? "live" : "paused");
}

double leadFraction(double remaining, double leadMinutes)
{
    double lead = std::max(leadMinutes, 1.0) * 60;
    // With a lead of 5 minutes, 150 s left gives 0.5. Times past the start give 0, and times
    // longer than the lead give 1.
    return std::clamp(remaining / lead, 0.0, 1.0);
}

double referenceSeconds(SystemTime t) { return Seconds(t.time_since_epoch()).count() - referenceEpoch; }


} // namespace ovra
