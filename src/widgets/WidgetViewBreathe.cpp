// The breathing guide: in for four seconds, hold four, out four, hold four, paced by the clock.
#include "ui/views/View.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <chrono>
#include <cmath>

namespace ovra {

namespace {

constexpr double cycle = 16;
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

View WidgetView::breathe(SystemTime now) const
{
    Breath b = breath(now);
    double size = breathSize();
    double full = size * 0.92;
    StrokeStyle line;
    line.width = 2;
    // One disc at its largest, scaled each frame: only its transform changes.
    View disc = ZStack({Circle(theme.accent.opacity(0.35)), StrokeBorder([](Rect r) { return Path::ellipse(r); }, theme.accent, line)})
                    .frame(full, full)
                    .scaleEffect(0.5 + 0.5 * b.progress)
                    .frame(size, size);
    return HStack(Spacing(14), VAlign::Center,
                  {disc, Text(b.label)
                             .font(WidgetFonts::text(theme, std::max(std::sqrt(size / 56), 1.0) * 15, FontWeight::Medium))
                             .frame(Frame::minWidth(110).align(Alignment::leading()))});
}

} // namespace ovra
