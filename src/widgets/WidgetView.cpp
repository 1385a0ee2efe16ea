/*
 * Turns a stored widget spot into a finished view. body asks kind for the face, fits it into the
 * spot less the card's inset, then puts the glass or solid card behind it. kind chooses the face
 * by kind and look and derives font sizes from box, the usable area, or from fixed values when the
 * spot has no size. Faces that change are wrapped in timelines, and those that read shared data
 * are mostly also rebuilt when it publishes. Closures copy the whole WidgetView, because they run
 * after the call that made them has ended.
 */
#include "widgets/WidgetView.h"

#include "board-views/BoardWidgetView.h"
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "platform/OvraClock.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "widgets/FaceParts.h"
#include "widgets/RemindersWidgetView.h"
#include "widgets/SystemStats.h"
#include "widgets/SystemWidgetView.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetFonts.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ovra {

namespace {

// textScale in the notes takes off 32, twice this value, so the two must change together.
constexpr double cardInset = 16;
constexpr double glassRadius = 16;

// A redraw every `period` seconds while the window is live, on whole multiples of the period: a
// face its owner makes anew keeps its timeline (and so its views), and the clocks turn over on
// the minute.
View periodic(double period, std::function<View(const LiveTick&)> content)
{
    return LivePeriodic(SystemTime{}, period, std::move(content));
}

// A face that reads the shared data, built again whenever the data publishes.
View observingData(const char* type, WidgetData& data, std::function<View()> build)
{
    // Captured as a pointer so that the closure refers to the data itself; the data must outlive
    // the view.
    WidgetData* d = &data;
    return Component(type, [d, build](Scope& s) {
        s.observe(observing(*d));
        return build();
    });
}

} // namespace

WidgetView::WidgetView(WidgetSpot spot, OverlayTheme theme, WidgetStyle style, bool live, std::optional<std::string> current,
                       WidgetFeeds feeds)
    : spot(std::move(spot)), theme(std::move(theme)), style(std::move(style)), live(live), current(std::move(current)), feeds_(feeds)
{
}

// A feed that is not set falls back to the shared source, here and in the two accessors below.
WidgetData& WidgetView::data() const { return feeds_.data ? *feeds_.data : WidgetData::shared(); }
RemindersSource& WidgetView::reminders() const { return feeds_.reminders ? *feeds_.reminders : RemindersSource::shared(); }
SystemStats& WidgetView::stats() const { return feeds_.stats ? *feeds_.stats : SystemStats::shared(); }

// The spot's own choice wins over the theme's style, and glass is the last resort.
WidgetCard WidgetView::card() const { return spot.card.value_or(style.card.value_or(WidgetCard::Glass)); }

double WidgetView::inset() const { return card() == WidgetCard::None ? 0 : cardInset; }

// Needs both sides, as the layouts weigh one against the other. A glass spot of 300 by 80 leaves
// 268 by 48. The minimum of 40 by 30 keeps sizes derived from it positive even in a tiny spot.
std::optional<Size> WidgetView::box() const
{
    if (!spot.w || !spot.h)
        return std::nullopt;
    return Size{std::max(*spot.w - 2 * inset(), 40.0), std::max(*spot.h - 2 * inset(), 30.0)};
}

double WidgetView::grow(Size naturalSize, double largest) const
{
    auto b = box();
    if (!b)
        return 1;
    // The tighter side decides, so the face fits both ways: a 200 by 70 face in a 300 by 140 box
    // could grow 1.5 or 2 times and gets 1.5. It shrinks no further than 0.7, below which it may
    // overflow.
    return std::min(largest, std::max(0.7, std::min(b->width / naturalSize.width, b->height / naturalSize.height)));
}

HAlign WidgetView::alignment() const
{
    if (spot.align == "trailing")
        return HAlign::Trailing;
    if (spot.align == "center")
        return HAlign::Center;
    // An unset or unknown alignment ends up here too.
    return HAlign::Leading;
}

View WidgetView::caption(const std::string& text) const
{
    return Text(text)
        .textCase(TextCase::Upper)
        .font(WidgetFonts::text(theme, 11, FontWeight::Semibold))
        .tracking(1)
        .opacity(0.5);
}

std::string WidgetView::time(SystemTime date, const std::optional<std::string>& zone) const
{
    // The widget's own choice of 12 or 24 hours comes first; unset, the general time format
    // applies.
    if (spot.options && spot.options->hours24)
        return DateFormats::fixed(*spot.options->hours24 ? "HH:mm" : "h:mm a", zone).format(date);
    return zone ? DateFormats::time(date, *zone) : DateFormats::timeOnly().format(date);
}

SystemTime WidgetView::now(const LiveTick& tick)
{
    // A fixed time set on the clock wins over the tick, so timelines then keep showing that one
    // moment.
    if (OvraClock::override)
        return *OvraClock::override;
    return OvraClock::at(tick.date);
}

View WidgetView::body() const
{
    HAlign h = alignment();
    HAlign textAlign = h == HAlign::Trailing ? HAlign::Trailing
                              : h == HAlign::Center ? HAlign::Center
                                                    : HAlign::Leading;
    double pad = inset();
    // Each side is fixed on its own, so a spot with just a width still gets that width, although
    // box gives nothing for it.
    std::optional<double> width, height;
    if (spot.w)
        width = std::max(*spot.w - 2 * pad, 0.0);
    if (spot.h)
        height = std::max(*spot.h - 2 * pad, 0.0);
    Alignment placed{h, topAligned(spot) ? VAlign::Top : VAlign::Center};
    // The kind view alone: a stack around one view would only be one more level to measure.
    View content = kind()
                       .foreground(theme.text)
                       .multilineAlignment(textAlign)
                       .frame(width, height, placed);
    // The frame may shrink to zero while box never reports less than 40 by 30, so a face can be
    // larger than its frame. Clipping comes before the padding, which cuts at the inner edge and
    // keeps the card's margin clear. Boards are left unclipped.
    if (spot.w && spot.h && spot.kind != WidgetKind::Board)
        content = content.clipped();
    content = content.padding(pad);
    // The style's opacity below applies to the card's fill and not to the content; unset, it is 1
    // for glass but 0.1 for solid, which is a tint of the text colour.
    double radius = style.radius.value_or(glassRadius);
    auto shape = [radius](Rect r) { return Path::roundedRect(r, radius, true); };
    switch (card()) {
    case WidgetCard::None: return content;
    case WidgetCard::Glass:
        return content.background(MaterialView(Material::ultraThin(), shape).opacity(style.opacity.value_or(1)))
            .overlay(StrokeBorder(shape, theme.text.opacity(0.12)));
    case WidgetCard::Solid: return content.background(ShapeView(shape, theme.text.opacity(style.opacity.value_or(0.1))));
    }
    return content;
}

// Polls and draws separately: the timer asks the data to read the player, and what it finds
// returns through observingData as a rebuild. Showing the face also asks once, with true, so that
// it need not wait for the first tick.
View WidgetView::nowPlayingFace() const
{
    WidgetData* shared = &data();
    // The players are read every two seconds while the window is live, never while hidden.
    return WindowLiveReader([self = *this, shared](bool windowLive) {
               // What a reading finds comes through the data, which makes the face anew.
               return observingData("WidgetNowPlaying", *shared, [self, shared, windowLive] {
                   return periodicShowing(
                       2,
                       [self, shared, windowLive](SystemTime) {
                           // Both must hold: the widget is a live one and its window is on screen.
                           // The value returned does not vary, so a tick by itself reports no
                           // change to the face.
                           if (self.live && windowLive)
                               shared->refreshTrack(false);
                           return std::string();
                       },
                       [self](SystemTime) { return self.nowPlaying(); });
               });
           })
        .whileShown(live, [shared] { shared->refreshTrack(true); }, [] {});
}

namespace {
std::map<WidgetKind, WidgetView::KindView>& kindViews()
{
    // Created at first use, so a factory can be installed even from another file's static
    // initialisation.
    static std::map<WidgetKind, WidgetView::KindView> views;
    return views;
}
} // namespace

// A later install replaces the earlier one for that kind, and an empty factory removes it, which
// brings back the built-in face.
void WidgetView::installKindView(WidgetKind kind, KindView factory)
{
    if (factory)
        kindViews()[kind] = std::move(factory);
    else
        kindViews().erase(kind);
}

// An installed factory takes precedence over the whole switch. The fallback numbers beside each
// box test are the sizes used when the spot has none.
View WidgetView::kind() const
{
    if (auto it = kindViews().find(spot.kind); it != kindViews().end())
        return it->second(*this);
    std::string look = spot.look();
    std::optional<Size> b = box();
    switch (spot.kind) {
    case WidgetKind::Time: {
        if (look == "date") {
            double size = b ? std::min(0.55 * b->width, 0.5 * b->height) : 56;
            // The square root lets the smaller text grow more slowly than the main figure: a size
            // of 224 is four times 56 but gives a scale of 2.
            double scale = std::max(1.0, std::sqrt(size / 56));
            // Looks once a minute but compares the start of the day, so the value changes at
            // midnight and not at each tick.
            return periodicKept(60, [](SystemTime at) { return EquatableValue::of(LocalCalendar::startOfDay(at)); },
                                [self = *this, size, scale](SystemTime at) { return self.date(at, size, scale); });
        }
        if (look == "world")
            return worldClockFace();
        if (look == "month")
            return periodicKept(60, [](SystemTime at) { return EquatableValue::of(LocalCalendar::startOfDay(at)); },
                                [self = *this](SystemTime at) { return self.month(at); });
        // Below 72 the date line is dropped and its 22 goes to the clock. A box of 268 by 48 gives
        // 48 × 0.92 = 44, as the width would allow 92.
        bool showDate = !b || b->height >= 72;
        double size = b ? std::min((b->height - (showDate ? 22 : 0)) * 0.92, b->width / 2.9) : 34;
        double scale = std::max(1.0, std::sqrt(size / 34));
        return clockFace(size, showDate, scale);
    }
    case WidgetKind::Meetings: {
        if (look == "countdown") {
            double size = b ? std::min(b->width / 4.2, 0.48 * b->height) : 36;
            double scale = std::max(1.0, std::sqrt(size / 36));
            return countdownFace(size, scale);
        }
        if (look == "list")
            return observingData("WidgetAgenda", data(), [self = *this] {
                // The first function tells what the agenda would show at a tick, the second draws
                // it; the wrapper around them covers changes to the data between ticks.
                return periodicShowing(60, [self](SystemTime at) { return self.agendaShows(at); },
                                       [self](SystemTime at) { return self.agenda(at); });
            });
        if (look == "prep")
            return prepFace(prepLayout());
        return nextFace(nextLayout());
    }
    case WidgetKind::Day: {
        if (look == "free") {
            double scale = grow({200, 70}, 3);
            return observingData("WidgetFreeTime", data(), [self = *this, scale] {
                return periodicShowing(30, [self](SystemTime at) { return self.freeTimeShows(at); },
                                       [self, scale](SystemTime at) { return self.freeTime(at, scale); });
            });
        }
        if (look == "focus") {
            // grow is capped at 2, so after the square root the scale lies between 1 and about
            // 1.41.
            double scale = std::max(std::sqrt(grow({260, 90}, 2)), 1.0);
            return observingData("WidgetLoad", data(), [self = *this, scale] {
                return periodicShowing(1, [self](SystemTime at) { return self.focusShows(at); },
                                       [self, scale](SystemTime at) { return self.focus(at, scale); });
            });
        }
        // Measures for a ring and for a bar are both worked out and passed on, without testing the
        // look here.
        double ring = b ? std::min(0.45 * b->width, b->height) : 74;
        double ringScale = std::max(1.0, std::sqrt(ring / 74));
        double barScale = b ? std::clamp(b->height / 58, 1.0, 1.8) : 1;
        double width = b ? b->width : 240;
        return dayProgressFace(ring, ringScale, barScale, width);
    }
    case WidgetKind::Text: {
        const auto& o = spot.options;
        std::optional<double> period = rotation();
        // With no rotation the note changes by the day, so a look every ten minutes is enough to
        // catch the change.
        if (o && (o->source == "quotes" || o->source == "words"))
            return periodic(period.value_or(600), [self = *this](const LiveTick& t) { return self.libraryNote(now(t)); });
        // A single line, or none after empty ones are dropped, has nothing to rotate and is drawn
        // without a timeline.
        if (period && ownLines().size() > 1)
            return periodic(*period, [self = *this](const LiveTick& t) { return self.ownText(now(t)); });
        return ownText(OvraClock::now());
    }
    case WidgetKind::Image: {
        bool labelled = spot.options && spot.options->label;
        double width = b ? b->width : 228;
        // The label line takes 26 off a sized picture. Unsized, 228 by 168 is the natural 260 by
        // 200 less the card's inset on both sides.
        double height = b ? b->height - (labelled ? 26 : 0) : labelled ? 150 : 168;
        return picture(width, height);
    }
    case WidgetKind::System: {
        // Battery stands in for a missing list; a list that is present but empty is passed on as
        // it is.
        std::vector<std::string> metrics = spot.options && spot.options->metrics ? *spot.options->metrics : std::vector<std::string>{"battery"};
        return SystemWidgetView(theme, std::move(metrics), live, b, stats(), data()).body();
    }
    case WidgetKind::Music: {
        const auto& track = data().track();
        // The compact look takes any player or none, while the other looks need a current track
        // from the Music app.
        if (look == "compact" || (track && track->app == "Music"))
            return nowPlayingFace();
        return placeholder();
    }
    case WidgetKind::Weather:
        return observingData("WidgetWeather", data(), [self = *this, scale = grow({190, 52}, 3)] { return self.weather(scale); });
    case WidgetKind::Breathe:
        return breathing();
    case WidgetKind::Board:
        return BoardWidgetView(theme, look, spot.options ? spot.options->label : std::nullopt, live, b).body();
    case WidgetKind::Reminders:
        return RemindersWidgetView(theme, spot.options ? spot.options->list : std::nullopt, live, b, reminders()).body();
    // Bluetooth has no case above, so it shows the placeholder unless a factory has been installed
    // for it.
    default: return placeholder();
    }
}

// A kind whose face lives elsewhere: its symbol and label, faint.
View WidgetView::placeholder() const
{
    return VStack(Spacing(6), alignment(), {
        SymbolView(std::string(symbol(spot.kind)), 22),
        Text(std::string(label(spot.kind))).font(WidgetFonts::text(theme, 13, FontWeight::Semibold)),
    }).opacity(0.4);
}

} // namespace ovra
