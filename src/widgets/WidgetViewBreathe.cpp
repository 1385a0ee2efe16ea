// The breathing guide: in for four seconds, hold four, out four, hold four, paced by the clock.
#include "platform/OvraClock.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

namespace ovra {

namespace {

constexpr double cycle = 16;
constexpr double spacing = 14;
constexpr double labelWidth = 110;
// How far a label wider than its room shrinks before it is cut short with an ellipsis.
constexpr double labelShrink = 0.6;
// 1 January 2001, 00:00 UTC, so every guide on every screen breathes in step.
constexpr std::chrono::seconds epoch2001{978307200};

} // namespace

WidgetView::Breath WidgetView::breath(SystemTime now)
{
    double t = Seconds(now.time_since_epoch() - epoch2001).count();
    double phase = t - cycle * std::floor(t / cycle);  // never negative, also before 2001
    if (phase < 4)
        return {"Breathe in", phase / 4};
    if (phase < 8)
        return {"Hold", 1};
    if (phase < 12)
        return {"Breathe out", 1 - (phase - 8) / 4};
    return {"Hold", 0};
}

double WidgetView::breathSize() const
{
    auto b = box();
    return b ? std::min(b->width * 0.42, b->height) : 56;
}

namespace {

// The parts of the guide that stay from frame to frame; the same view values let the host skip
// them.
struct BreathParts {
    std::optional<View> disc;
    std::string label;
    std::optional<View> text;
};

View breatheWith(const WidgetView& self, SystemTime now, BreathParts& kept)
{
    WidgetView::Breath b = WidgetView::breath(now);
    double size = self.breathSize();
    if (!kept.disc) {
        double full = size * 0.92;
        StrokeStyle line;
        line.width = 2;
        // One disc at its largest, scaled each frame: only its transform changes.
        kept.disc = ZStack({Circle(self.theme.accent.opacity(0.35)),
                            StrokeBorder([](Rect r) { return Path::ellipse(r); }, self.theme.accent, line)})
                        .frame(full, full);
    }
    if (!kept.text || kept.label != b.label) {
        kept.label = b.label;
        // The label keeps to the room its box leaves beside the square, giving up its least width
        // in a narrow box and shrinking a wide face to fit: the card would cut it mid-letter.
        std::optional<double> room;
        if (auto box = self.box())
            room = std::max(0.0, box->width - size - spacing);
        kept.text = Text(b.label)
                        .font(WidgetFonts::text(self.theme, std::max(std::sqrt(size / 56), 1.0) * 15, FontWeight::Medium))
                        .lineLimit(1)
                        .minimumScaleFactor(labelShrink)
                        .frame(Frame{.minW = std::min(labelWidth, room.value_or(labelWidth)), .maxW = room,
                                     .alignment = Alignment::leading()});
    }
    return HStack(Spacing(spacing), VAlign::Center,
                  {kept.disc->scaleEffect(0.5 + 0.5 * b.progress).frame(size, size), *kept.text});
}

} // namespace

View WidgetView::breathe(SystemTime now) const
{
    BreathParts fresh;
    return breatheWith(*this, now, fresh);
}

View WidgetView::breathing() const
{
    WidgetView self = *this;
    return Component("WidgetBreathing", [self](Scope& s) {
        // Made anew by the owner (another theme, another size): nothing is kept.
        auto kept = s.state(std::make_shared<BreathParts>()).get();
        *kept = {};
        return WindowLiveReader([self, kept](bool windowLive) {
            bool running = windowLive && self.live;
            return TimelineView(
                TimelineSchedule::animation(!running),
                [self, kept](const TimelineContext& c) {
                    return breatheWith(self, OvraClock::override ? *OvraClock::override : OvraClock::at(c.date), *kept);
                },
                running ? "breathing" : "still");
        });
    });
}

} // namespace ovra
