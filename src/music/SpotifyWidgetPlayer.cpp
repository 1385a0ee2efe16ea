// The Spotify widget's player: cover or record, titles, progress with seeking, transport, volume.
#include "music/SpotifyArt.h"
#include "music/SpotifyControlStyle.h"
#include "music/SpotifyLogo.h"
#include "music/SpotifyWidgetFields.h"
#include "music/SpotifyWidgetView.h"
#include "music/VinylRecord.h"

#include "kit/Components.h"
#include "kit/OvraControls.h"
#include "platform/Workspace.h"
#include "themes/services/MusicControl.h"
#include "ui/Path.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "widgets/WidgetFonts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

// The tint control() gives a toggle that is switched on. Shuffle and repeat pass such a state; the
// other transport buttons pass none and so never turn green.
const Color onGreen = Color::rgb(0.118, 0.843, 0.376);

Path circle(Rect r) { return Path::ellipse(r); }
Path capsule(Rect r) { return Path::capsule(r); }
Path whole(Rect r) { return Path::rect(r); }

// What assistive tools read for a transport control.
std::string controlName(const std::string& symbol)
{
    // Pairs each symbol used by transport() with its spoken label. A control added there needs an
    // entry here too, or it is read out by its symbol name.
    static const std::pair<const char*, const char*> names[] = {
        {"shuffle", "Shuffle"}, {"backward.fill", "Previous"}, {"pause.fill", "Pause"},
        {"play.fill", "Play"},  {"forward.fill", "Next"},      {"repeat", "Repeat"}};
    for (const auto& [name, label] : names)
        if (symbol == name)
            return label;
    // A symbol without an entry falls back to its own name, so the label is not lost.
    return symbol;
}

// Where along the bar a drag is, 0…1.
double dragPosition(double x, double width)
{
    // A drag at 150 on a bar 200 wide gives 0.75. Below a width of 1 the raw x is used, which
    // avoids dividing by zero before the first real layout.
    double at = width < 1 ? x : x / width;
    // The finite check comes first because clamp would let a NaN through: its comparisons with NaN
    // are all false. Drags past either end, such as x = -20, stop at 0 or 1.
    return std::isfinite(at) ? std::clamp(at, 0.0, 1.0) : 0;
}

} // namespace

// Formats minutes and seconds without ever rolling over into hours: 65.9 gives "1:05" and 3725
// gives "62:05". Fractions are cut, not rounded, and negative or non-finite input reads "0:00".
std::string SpotifyWidgetView::mmss(double seconds)
{
    // Capped so that the conversion to whole seconds stays in range.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    long long n = static_cast<long long>(std::min(seconds, 1e12));
    char text[32];
    // The cap above keeps the minutes to 11 digits, so the text fits the buffer with room to
    // spare.
    std::snprintf(text, sizeof text, "%lld:%02lld", n / 60, n % 60);
    return text;
}

// Estimates the playing position between two readings of the player. A drag in progress wins over
// everything; otherwise the last reading is carried forward by the time since it was taken. Read
// at 60 of 200 seconds and asked 5 seconds later, a playing live track gives 65, a paused one 60.
double SpotifyWidgetView::elapsed(const WidgetData::Track& track, std::optional<double> scrub, SystemTime now, bool live)
{
    // The scrub is a fraction of the track, not seconds: 0.25 of a 200 second track is 50.
    if (scrub)
        return *scrub * track.duration;
    // Written as a negation so that a NaN duration is caught along with zero and negative ones.
    if (!(track.duration > 0))
        return 0;
    double position = track.position;
    if (track.playing && live) {
        double since = Seconds(now - track.readAt).count();
        // A clock that stands before the reading adds nothing, so the bar can't slip back behind
        // the position that was read.
        if (since > 0)
            position += since;
    }
    // Until a new reading arrives the estimate would run past the end; it waits at the full
    // duration instead.
    return std::min(position, track.duration);
}

// Goes from the track's own link to a Spotify URI and from there to a web link. Nothing comes back
// when the track has no link or the link yields no URI.
std::optional<std::string> SpotifyWidgetView::coverLink(const WidgetData::Track& track)
{
    if (!track.url)
        return std::nullopt;
    auto uri = MusicControl::spotifyURI(*track.url);
    if (!uri)
        return std::nullopt;
    return MusicControl::webLink(*uri);
}

// Returns the parts as a list, not a finished stack, so the caller decides how they are laid out.
// Without a Spotify track the idle views take their place, whatever the other arguments say.
Views SpotifyWidgetView::player(double art, bool withVolume) const
{
    auto track = spotifyTrack();
    if (!track)
        return idle();
    // The record is told the track plays only in a live widget; otherwise it gets false even for a
    // playing track. Both faces go through cover(), so either one opens the track when pressed.
    View face = style() == "vinyl"
                    ? cover(*track, VinylRecord(track->artwork, track->playing && live, art, services_.art))
                    : artButton(*track, art, 10);
    std::string second = track->artist;
    // Joined only when there is an album, so a track without one shows the artist with no dangling
    // dot.
    if (!track->album.empty())
        second += " \u00B7 " + track->album;
    Views views{
        face.frame(Frame{.maxW = infinity}),
        VStack(Spacing(2), HAlign::Leading,
               {Text(track->title).font(font(art >= 260 ? 19 : 16, FontWeight::Semibold)).lineLimit(1),
                Text(second).font(font(13)).opacity(0.6).lineLimit(1)}),
        progress(*track, true, true),
        HStack(VAlign::Center, {Spacer(), transport(*track, 15, true), Spacer()}),
    };
    if (withVolume)
        views.push_back(HStack(Spacing(8), VAlign::Center, volume()));
    return views;
}

View SpotifyWidgetView::cover(const WidgetData::Track& track, View label) const
{
    // Worked out when the view is built and copied into the action. Without a link the button
    // still stands there, but pressing it does nothing.
    std::optional<std::string> link = coverLink(track);
    return Button(label,
                  [link] {
                      if (link)
                          Workspace::standard().open(*link);
                  })
        .buttonStyle(SpotifyControlStyle(theme, false))
        .help("Open in Spotify")
        .accessibilityLabel("Open in Spotify");
}

View SpotifyWidgetView::artButton(const WidgetData::Track& track, double size, double corner) const
{
    return cover(track, SpotifyArt(track.artwork, size, corner, services_.art));
}

// Draws the bar anew on each tick from the same captured reading; elapsed() supplies the movement
// between readings. With seek off, the bar is 3 high and takes no hits.
View SpotifyWidgetView::progress(const WidgetData::Track& track, bool labels, bool seek) const
{
    // The closures run after this call has returned, so they hold a copy of the widget. Its fields
    // are behind a shared pointer, so a scrub set through one copy is seen by the others.
    SpotifyWidgetView self = *this;
    return LivePeriodic(SystemTime{}, progressPeriod, [self, track, labels, seek](const LiveTick& tick) {
        auto fields = self.fields_;
        std::optional<double> scrub = *fields->scrub;
        // A widget that isn't live takes the reading's own time as the present, which draws the
        // position exactly as it was read.
        double e = elapsed(track, scrub, self.live ? tick.date : track.readAt, self.live);
        double fraction = track.duration > 0 ? e / track.duration : 0;
        // Seeking multiplies by the duration, so a track of unknown length can't be dragged.
        bool drags = seek && self.live && track.duration > 0;
        Color text = self.theme.text;
        WidgetData* data = self.data_;
        double duration = track.duration;
        View bar = GeometryReader([=](Size size) {
            double width = size.width;
            // The filled part is laid over the full line from the leading edge: a fraction of 0.25
            // on a width of 300 fills 75. The lower bound guards against a negative position in
            // the reading. The line thickens from 3 to 5 during a drag.
            View line = ZStack({Capsule(Paint(text.opacity(0.18))),
                                Capsule(Paint(text.opacity(0.85))).frame(std::max(0.0, fraction * width), std::nullopt)},
                               Alignment::leading())
                            .frame(std::nullopt, scrub ? 5 : 3);
            // The band takes the whole height of the reader, 12 when seeking, so the drag can be
            // caught above and below the thin line.
            View band = line.frame(width, size.height).contentShape(whole);
            if (!drags)
                return band.allowsHitTesting(false);
            // Moving only updates the scrub, which redraws bar and times; the player hears nothing
            // until release.
            return band.onDrag([fields, width](const DragValue& d) { fields->scrub.set(dragPosition(d.location.x, width)); },
                               [fields, width, data, duration](const DragValue& d) {
                                   // Released at 0.75 of a 200 second track, this seeks to 150.
                                   // The scrub is cleared afterwards, which hands the bar back to
                                   // the readings; left set, it would freeze there.
                                   data->seekSpotify(dragPosition(d.location.x, width) * duration);
                                   fields->scrub.set(std::nullopt);
                               },
                               0);
        });
        Views rows{bar.frame(std::nullopt, seek ? 12 : 3).id("seek")};
        // Elapsed time on the left, remaining time on the right: 65 of 200 seconds shows "1:05"
        // and "-2:15". Both come from the same e, so they follow a drag together.
        if (labels)
            rows.push_back(HStack(VAlign::Center, {Text(mmss(e)), Spacer(), Text("-" + mmss(track.duration - e))})
                               .font(WidgetFonts::countdown(self.theme, 10.5, FontWeight::Medium).withMonospacedDigits())
                               .opacity(0.55));
        return VStack(Spacing(3), HAlign::Center, std::move(rows));
    });
}

// The play symbol follows the track's last reading and shows what a press will do. Shuffle and
// repeat are drawn smaller and carry their state; the others pass no state, which control() draws
// as a plain button.
View SpotifyWidgetView::transport(const WidgetData::Track& track, double size, bool extras) const
{
    WidgetData* data = data_;
    Views controls;
    if (extras)
        controls.push_back(control("shuffle", size * 0.85, track.shuffling, [data] { data->spotify("shuffle"); })
                               .help("Shuffle"));
    controls.push_back(control("backward.fill", size, std::nullopt, [data] { data->spotify("previous track"); }));
    controls.push_back(control(track.playing ? "pause.fill" : "play.fill", size * 1.25, std::nullopt,
                               [data] { data->playPause(); }));
    controls.push_back(control("forward.fill", size, std::nullopt, [data] { data->spotify("next track"); }));
    if (extras)
        controls.push_back(control("repeat", size * 0.85, track.repeating, [data] { data->spotify("repeat"); })
                               .help("Repeat"));
    return HStack(Spacing(size * 1.1), VAlign::Center, std::move(controls));
}

View SpotifyWidgetView::control(const std::string& symbol, double size, std::optional<bool> on,
                                std::function<void()> action) const
{
    // Three cases: no state gives a strong text colour, on gives green, off gives a dimmed text
    // colour.
    Color tint = !on ? theme.text.opacity(0.9) : *on ? onGreen : theme.text.opacity(0.5);
    // The button grows with its symbol: size 15 makes a circle 27 across, and the whole circle
    // takes the press.
    return Button(SymbolView(symbol)
                      .font(Font::system(size, FontWeight::Bold))
                      .foreground(tint)
                      .frame(size * 1.8, size * 1.8)
                      .contentShape(circle),
                  std::move(action))
        .buttonStyle(SpotifyControlStyle(theme, true))
        .accessibilityLabel(controlName(symbol));
}

// Returns the slider with a speaker on either side, for the caller to put in a row.
Views SpotifyWidgetView::volume() const
{
    auto fields = fields_;
    WidgetData* data = data_;
    // The dragged level is held here until release: the track republished by a reading meanwhile
    // keeps the player's old level and mustn't move the thumb back.
    Binding<double> level(
        [fields, data] {
            if (*fields->heldVolume)
                return **fields->heldVolume;
            return data->track() ? data->track()->volume : 0.0;
        },
        [fields, data](double value) {
            // With no track there is no level to change, so the drag is dropped and nothing is
            // held.
            if (data->track())
                fields->heldVolume.set(value);
        });
    // Runs once at the end of a drag, so the player gets a single volume command and not one for
    // each step. The level is sent before the hold is let go; from then on the slider shows the
    // readings again.
    auto released = [fields, data] {
        std::optional<double> held = *fields->heldVolume;
        double value = held ? *held : data->track() ? data->track()->volume : 0.0;
        data->setSpotifyVolume(value);
        fields->heldVolume.set(std::nullopt);
    };
    return {SymbolView("speaker.fill").font(Font::system(10)).opacity(0.5),
            OvraSlider(theme, level, 0, 100, std::nullopt, released)
                .frame(Frame{.maxW = infinity, .minH = 16, .maxH = 16})
                .allowsHitTesting(live)
                .id("volume"),
            SymbolView("speaker.wave.3.fill").font(Font::system(10)).opacity(0.5)};
}

View SpotifyWidgetView::iconButton(const std::string& symbol, const std::string& help, std::function<void()> action) const
{
    return Button(SymbolView(symbol)
                      .font(Font::system(12, FontWeight::Bold))
                      .opacity(0.7)
                      .frame(24, 24)
                      .contentShape(circle),
                  std::move(action))
        .buttonStyle(SpotifyControlStyle(theme, true))
        .help(help)
        .accessibilityLabel(help);
}

View SpotifyWidgetView::playThemeButton(const SpotifyPick& pick) const
{
    WidgetData* data = data_;
    // playSpotify keeps the pick as the newest recent one.
    return Button(Label(Text("Play " + pick.name).font(font(13, FontWeight::Semibold)), "play.fill"),
                  [data, pick] { data->playSpotify(pick); })
        .buttonStyle(SmallThemedButtonStyle(theme, true, false));
}

// What player() shows without a Spotify track. The play button joins in only if the theme's
// options hold a link that turns into a Spotify URI.
Views SpotifyWidgetView::idle() const
{
    Views views{HStack(Spacing(12), VAlign::Center,
                       {SpotifyLogo(26), VStack(Spacing(2), HAlign::Leading,
                                                {Text("Nothing playing").font(font(14, FontWeight::Semibold)),
                                                 Text("Search, or pick a playlist").font(font(11.5)).opacity(0.55)})})};
    if (auto pick = themePick())
        views.push_back(playThemeButton(*pick));
    return views;
}

} // namespace ovra
