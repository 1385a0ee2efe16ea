/*
 * Lays out the metrics as a grid of rows fitted to an optional box. columns() and k() choose the
 * layout from scale(), shown() cuts the list to what fits, and content() builds a figure row or a
 * battery row for each metric left. Figure rows read SystemStats, or its sample histories in a
 * preview, and renew their figure and chart through its signal; the battery row goes through
 * WidgetData instead. The views capture copies and pointers, so the statistics and the data must
 * outlive them.
 */
#include "widgets/SystemWidgetView.h"

#include "kit/ThemeFont.h"
#include "platform/Localized.h"
#include "platform/OvraClock.h"
#include "ui/views/Liveness.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "widgets/FaceParts.h"
#include "widgets/Sparkline.h"
#include "widgets/SystemStats.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetFonts.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

constexpr double rowHeight = 44;
constexpr double columnWidth = 228;
constexpr double noBoxWidth = 228;
const char* const dash = "\u2013";

// Rounds up, so a partly filled row counts: 3 metrics in 2 columns give (3 + 1) / 2 = 2 rows.
int rowsFor(std::size_t n, int columns) { return int((n + std::size_t(columns) - 1) / std::size_t(columns)); }

std::string percent(const std::vector<double>& history)
{
    if (history.empty())
        return dash;
    // The newest value is last; 0.256 gives "26%", and a value that isn't finite "0%".
    double v = history.back() * 100;
    return std::to_string(std::isfinite(v) ? (long long)std::llround(v) : 0) + "%";
}

} // namespace

SystemWidgetView::SystemWidgetView(OverlayTheme theme, std::vector<std::string> metrics, bool live, std::optional<Size> box,
                                   SystemStats& stats, WidgetData& data)
    : theme(std::move(theme)), metrics(std::move(metrics)), live(live), box(box), stats_(stats), data_(data)
{
}

double SystemWidgetView::scale(int c) const
{
    if (!box)
        return 1;
    // The tighter of height and width decides. Four metrics in a 600 by 160 box: one column gets
    // 160 / 176, raised to 1; two columns get the smaller of 160 / 88 and 600 / 456, about 1.32.
    int rows = std::max(1, rowsFor(metrics.size(), c));
    return std::clamp(std::min(box->height / (rows * rowHeight), box->width / (c * columnWidth)), 1.0, 2.0);
}

int SystemWidgetView::columns() const
{
    if (!box || metrics.size() < 2)
        return 1;
    // A second column must allow larger rows; on a tie, as when both are clamped to 1, the single
    // column stays.
    return scale(2) > scale(1) ? 2 : 1;
}

double SystemWidgetView::k() const { return box ? scale(columns()) : 1; }

std::vector<std::string> SystemWidgetView::shown() const
{
    if (!box)
        return metrics;
    // The last row needs no gap of 10 below it, hence the addition: at factor 1 a height of 166
    // holds 176 / 44 = 4 rows. At least one row is drawn however low the box is, and the cap of
    // 1000 keeps the cast to an integer within range.
    double fit = std::isfinite(box->height) ? std::floor((box->height + 10) / (k() * rowHeight)) : 1;
    std::size_t count = std::size_t(columns()) * std::size_t(std::max(1.0, std::min(fit, 1000.0)));
    return {metrics.begin(), metrics.begin() + std::ptrdiff_t(std::min(count, metrics.size()))};
}

bool SystemWidgetView::sampled() const
{
    return std::any_of(metrics.begin(), metrics.end(), [](const std::string& m) { return m != "battery"; });
}

double SystemWidgetView::rowSpacing() const
{
    if (!box)
        return 10;
    // Counts the rows of all metrics, not only those shown. What 34 points per row leave over is
    // shared out: two metrics in a 228 by 100 box get (100 - 68) / 2 = 16. The divisor of at least
    // 1 covers an empty list.
    int rows = rowsFor(metrics.size(), columns());
    double s = (box->height - 34 * k() * rows) / std::max(1, rows);
    return std::isfinite(s) ? std::clamp(s, 10.0, 28.0) : 10;
}

std::string SystemWidgetView::networkText(const std::vector<double>& down, const std::vector<double>& up)
{
    // The receive history alone decides on the dash; a missing send history reads as 0 B/s.
    if (down.empty())
        return dash;
    return "\u2193 " + SystemStats::rate(down.back()) + "  \u2191 " + SystemStats::rate(up.empty() ? 0 : up.back());
}

SystemWidgetView::BatteryLook SystemWidgetView::batteryLook(int level, bool charging)
{
    BatteryLook look;
    // Charging wins over the level. The limits lie halfway between the symbols' levels, so the
    // nearest one is drawn: 37 gives "battery.25", 38 gives "battery.50".
    look.symbol = charging      ? "battery.100.bolt"
                  : level < 13  ? "battery.0"
                  : level < 38  ? "battery.25"
                  : level < 63  ? "battery.50"
                  : level < 88  ? "battery.75"
                                : "battery.100";
    look.title = charging ? localized("Charging") : level > 20 ? localized("Battery") : localized("Plug in soon");
    // Must match the "Plug in soon" case above: 20 without charging warns, 21 doesn't.
    look.warning = !(level > 20 || charging);
    return look;
}

View SystemWidgetView::body() const
{
    // The component builds its content later, when this object may be gone, so it holds a copy.
    SystemWidgetView self = *this;
    // Built once: the figures and charts follow the statistics by themselves.
    View view = Component("SystemWidgetView", [self](Scope&) { return self.content(); });
    SystemStats* stats = &stats_;
    // start() and stop() are handed over as a pair because SystemStats counts watchers; a missing
    // stop() would keep it sampling.
    return view.whileShown(live && sampled(), [stats] { stats->start(); }, [stats] { stats->stop(); });
}

View SystemWidgetView::content() const
{
    int c = columns();
    Views rows, cells;
    for (const std::string& m : shown()) {
        // A name other than these three draws the battery row.
        View cell = (m == "cpu" || m == "memory" || m == "network" ? figureRow(m) : batteryRow())
                        .frame(Frame{.minW = 10, .maxW = infinity}.align(Alignment::leading()))
                        .id(m);
        cells.push_back(std::move(cell));
        if (int(cells.size()) == c) {
            rows.push_back(GridRow(std::move(cells)));
            cells = {};
        }
    }
    if (!cells.empty()) {
        // Fills up the last row so that it has as many cells as the others: 3 metrics in 2 columns
        // end with one cell and one spacer.
        while (int(cells.size()) < c)
            cells.push_back(Spacer(10));
        rows.push_back(GridRow(std::move(cells)));
    }
    return Grid(std::move(rows), Alignment::leading(), 22, rowSpacing())
        .frame(box ? box->width : noBoxWidth, std::nullopt, Alignment::leading());
}

std::string SystemWidgetView::figure(const std::string& metric) const
{
    if (metric == "cpu")
        return percent(live ? stats_.cpu() : SystemStats::sampleCPU());
    if (metric == "memory")
        return percent(live ? stats_.memory() : SystemStats::sampleMemory());
    // Reached for every name but "cpu" and "memory"; figureRow() asks only for "network" besides
    // those.
    return networkText(live ? stats_.down() : SystemStats::sampleDown(), live ? stats_.up() : SystemStats::sampleUp());
}

Sparkline SystemWidgetView::chart(const std::string& metric) const
{
    if (metric == "cpu")
        return {live ? stats_.cpu() : SystemStats::sampleCPU(), 1, theme.accent};
    if (metric == "memory")
        return {live ? stats_.memory() : SystemStats::sampleMemory(), 1, theme.accent};
    // Only the receive rate is charted; the send rate appears in the text alone. The number passed
    // with the history is 1 for fractions, but here follows the data: a peak of 200000 gives
    // 220000, while one of 2000 gives the floor of 50000.
    const std::vector<double>& down = live ? stats_.down() : SystemStats::sampleDown();
    double largest = 0;
    for (double v : down)
        if (std::isfinite(v))
            largest = std::max(largest, v);
    return {down, down.empty() ? 50000 : std::max(50000.0, 1.1 * largest), theme.accent};
}

View SystemWidgetView::figureRow(const std::string& metric) const
{
    double f = k();
    std::string symbol = metric == "cpu" ? "cpu" : metric == "memory" ? "memorychip" : "arrow.up.arrow.down";
    std::string title = metric == "cpu" ? localized("CPU") : metric == "memory" ? localized("Memory") : localized("Network");
    int c = columns();
    // Each column sets aside 170 points, scaled, for symbol and text: a 500 wide box with two
    // columns at factor 1 leaves 250 - 170 = 80 for the chart.
    double chartWidth = box ? std::clamp(box->width / c - 170 * f, 70.0, 220.0) : 70;
    // Only the figure and the chart follow the samples; each is built again when what it shows changed.
    SystemWidgetView self = *this;
    // Stays empty in a preview, so nothing subscribes to the statistics.
    std::function<Subscription(std::function<void()>)> samples;
    if (live)
        samples = [stats = &stats_](std::function<void()> landed) { return stats->observe(std::move(landed)); };
    // The compared value and the drawn text both come from figure(). Anything else drawn here must
    // also enter the compared value, or its changes would go unnoticed.
    View figure = publishedPart(
        "SystemFigure", samples, [self, metric] { return EquatableValue::of(self.figure(metric)); },
        [self, metric] { return Text(self.figure(metric)); });
    View chart = publishedPart(
        "SystemChart", samples, [self, metric] { return EquatableValue::of(self.chart(metric)); },
        [self, metric] { return self.chart(metric).body(); });
    return HStack(Spacing(10), VAlign::Center, {
        SymbolView(symbol).font(Font::system(15 * f, FontWeight::Medium)).foreground(theme.accent).frame(22 * f, std::nullopt),
        VStack(Spacing(0), HAlign::Leading, {
            Text(title).textCase(TextCase::Upper).font(WidgetFonts::text(theme, 11 * f, FontWeight::Semibold)).tracking(0.8).opacity(0.5),
            figure.font(WidgetFonts::countdown(theme, 15 * f, FontWeight::Semibold).withMonospacedDigits()).lineLimit(1),
        }),
        // At the row's end, at most `chartWidth` wide and never past the row: the figures go first.
        chart.id("chart " + metric)
            .frame(Frame{.maxW = chartWidth, .minH = 26 * f, .maxH = 26 * f})
            .frame(Frame{.idealW = 0, .maxW = infinity}.align(Alignment::trailing()))
            .padding(Edge::Leading, 18),
    });
}

View SystemWidgetView::batteryRow() const
{
    // Locals stand in for the members because [=] would otherwise capture this, which may be gone
    // when the component runs. batteryLook() is static for the same use.
    double f = k();
    bool isLive = live;
    WidgetData* data = &data_;
    OverlayTheme t = theme;
    // Read only while the window is live: a hidden menu still builds its faces once.
    // A battery read lands through the data: the row is read again then.
    return Component("SystemBattery", [=](Scope& s) {
    if (isLive)
        s.observe(observing(*data));
    return WindowLiveReader([=](bool windowLive) {
    return LivePeriodic(SystemTime{}, 60, [f, isLive, windowLive, data, t](const LiveTick&) -> View {
        // Asked for at each tick before the read below, which takes whatever the data holds at
        // that moment.
        if (isLive && windowLive)
            data->refreshBattery();
        const auto& battery = data->battery();
        if (!battery)
            return HStack(Spacing(10), VAlign::Center, {
                SymbolView("powerplug.fill").font(Font::system(17 * f)).foreground(t.accent).frame(22 * f, std::nullopt),
                Text(localized("On power")).font(WidgetFonts::text(t, 14 * f, FontWeight::Medium)),
            });
        BatteryLook look = batteryLook(battery->level, battery->charging);
        return HStack(Spacing(10), VAlign::Center, {
            SymbolView(look.symbol).font(Font::system(20 * f)).foreground(look.warning ? systemRed() : t.accent).frame(22 * f, std::nullopt),
            VStack(Spacing(0), HAlign::Leading, {
                Text(look.title).textCase(TextCase::Upper).font(WidgetFonts::text(t, 11 * f, FontWeight::Semibold)).tracking(0.8).opacity(0.5),
                Text(std::to_string(battery->level) + "%").font(WidgetFonts::countdown(t, 15 * f, FontWeight::Semibold).withMonospacedDigits()),
            }),
        });
    });
    });
    });
}

} // namespace ovra
