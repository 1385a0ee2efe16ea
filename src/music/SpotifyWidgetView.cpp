// The Spotify widget's body: the layout of its tier, framed and animated, and the track kept fresh.
#include "music/SpotifyWidgetView.h"

#include "music/SpotifyAccount.h"
#include "music/SpotifyWidgetFields.h"
#include "themes/WidgetSpot.h"
#include "ui/Spring.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <tuple>

namespace ovra {

namespace {

// A critically damped spring, so tier and size changes settle without swinging past their end.
ViewAnimation settle() { return ViewAnimation::springy(Spring::withResponse(0.3, 1.0)); }

} // namespace

// The smallest of three limits wins: a 400 by 100 box gives min(100, 104, 120) = 100. Without a
// box the cover is 72, the height rowLayout() then gives the whole row.
double SpotifyWidgetView::rowCover(std::optional<Size> box)
{
    return box ? std::min({box->height, 0.26 * box->width, 120.0}) : 72;
}

// Only the box's width counts: 300 gives 78, while widths under about 215 stop at 56 and those
// over about 423 at 110. stackLayout() treats a cover above 60 as its large form, so the fixed 44
// is always the small one.
double SpotifyWidgetView::stackCover(std::optional<Size> box)
{
    return box ? std::clamp(0.26 * box->width, 56.0, 110.0) : 44;
}

// With a height, the cover takes what the reserve leaves, but no more than the width: 300 by 400
// gives 195, or 161 with the notice. The floor of 90 is applied last, so it holds even where the
// room or the width is smaller.
double SpotifyWidgetView::heroCover(double width, std::optional<double> height, std::string_view style, bool notice)
{
    // What stands under the player: the search bar and the controls, and the notice when it shows.
    double reserve = notice ? 239 : 205;
    if (!height)
        return style == "vinyl" ? 180 : width;
    return std::max(90.0, std::min(*height - reserve, width));
}

// In a 600 by 260 box, 0.42 of the width is 252, but the height less 40 caps the column at 220;
// the cover is then min(92, 220) = 92. The cap comes after the clamp, so a low box can push the
// column below 230. Without a box the column stays 230 and the cover is 300 - 168 = 132.
SpotifyWidgetView::SplitColumn SpotifyWidgetView::splitColumn(std::optional<Size> box)
{
    SplitColumn split;
    double height = box ? box->height : 300;
    if (box)
        split.column = std::min(std::clamp(0.42 * box->width, 230.0, 380.0), box->height - 40);
    split.cover = std::max(90.0, std::min(height - 168, split.column));
    return split;
}

View SpotifyWidgetView::body() const
{
    // The component's closure outlives this call, so it owns a copy of the view; fields_ is set on
    // that copy and body() stays const.
    SpotifyWidgetView self = *this;
    View view = Component("SpotifyWidgetView", [self](Scope& s) mutable {
        // A box of its own: making the search isn't a change of the view's state.
        auto held = s.state(std::make_shared<std::shared_ptr<SpotifySearch>>());
        std::shared_ptr<SpotifySearch>& search = **held;
        if (!search)
            search = std::make_shared<SpotifySearch>(self.services_.search);
        auto expanded = s.state(false);
        auto showPlaylists = s.state(false);
        auto rowSearch = s.state(false);
        auto scrub = s.state(std::optional<double>());
        auto heldVolume = s.state(std::optional<double>());
        auto focused = s.state(false);
        // Must come before content(): the layouts reach this state through fields_. Button actions
        // that copy the shared pointer keep the handles alive after this evaluation.
        self.fields_ = std::make_shared<const Fields>(
            Fields{search, expanded, showPlaylists, rowSearch, scrub, heldVolume, focused});
        s.observe(observing(*self.data_));
        s.observe(observing(*self.account_));
        s.observe(observing(*search));
        return self.content();
    });
    WidgetData* data = data_;
    view = view.whileShown(live, [data] { data->refreshTrack(true); }, [] {});
    if (!live)
        return view;
    // Every 2 s while the window is live; a hidden window asks nothing.
    return view.background(WindowLiveReader([data](bool windowLive) {
        // Counting from the clock's epoch gives a rebuilt view the same start, where the current
        // time would shift it.
        return LivePeriodic(SystemTime{}, trackPeriod, [data, windowLive](const LiveTick&) {
            if (windowLive)
                data->refreshTrack(false);
            return ColorView(Paint(Color::clear()));
        });
    }));
}

View SpotifyWidgetView::content() const
{
    Tier shown = tier(style(), box, typing());
    View layout = EmptyView();
    switch (shown) {
    case Tier::Row: layout = rowLayout(); break;
    case Tier::Stack: layout = stackLayout(); break;
    case Tier::Hero: layout = heroLayout(widgetWidth(), box ? std::optional<double>(box->height) : std::nullopt); break;
    case Tier::Split: layout = splitLayout(); break;
    }
    // No identity of its own per tier: the hero and the stack are both columns, so their search bar
    // (the same id in both) stays the same field, focus and text, when typing turns one into the other.
    return Group({layout})
        .frame(widgetWidth(), box ? std::optional<double>(box->height) : std::nullopt, Alignment::topLeading())
        .animation(settle(), *fields_->expanded)
        .animation(ViewAnimation::easeOut(0.2), search().hasResults())
        .animation(settle(), int(shown));
}

// Two forms share the row. The song form needs a track and a closed search form; otherwise the
// search form shows, so with nothing playing it is the only one.
View SpotifyWidgetView::rowLayout() const
{
    double art = rowCover(box);
    auto track = spotifyTrack();
    auto fields = fields_;
    Views parts;
    auto searching = [fields] {
        fields->rowSearch.set(true);
        fields->focused.set(true);
    };
    if (track && !*fields->rowSearch) {
        // Without a box widgetWidth() is 300 or 340, under wideRow, so a row that sizes itself is
        // narrow. A 400 by 100 box has a cover of 100 and is both wide and big.
        bool wide = widgetWidth() >= wideRow;
        bool big = wide && art >= 90;
        std::string second = track->artist;
        if (big && !track->album.empty())
            second += " \u00B7 " + track->album;
        Views lines{Text(track->title).font(font(big ? 16 : 14, FontWeight::Semibold)).lineLimit(1),
                    Text(second).font(font(12)).opacity(0.6).lineLimit(1)};
        if (wide)
            lines.push_back(progress(*track, big, big).padding(Edge::Top, 3));
        else
            lines.push_back(HStack(Spacing(6), VAlign::Center,
                                   {transport(*track, 11, false), Spacer(0),
                                    iconButton("magnifyingglass", "Search Spotify", searching)}));
        parts.push_back(artButton(*track, art, 6));
        parts.push_back(VStack(Spacing(wide ? 3 : 2), HAlign::Leading, std::move(lines))
                            .frame(Frame{.maxW = infinity}.align(Alignment::leading())));
        if (wide) {
            parts.push_back(transport(*track, 12, box && box->width >= rowExtras));
            parts.push_back(iconButton("magnifyingglass", "Search Spotify", searching));
        }
    } else {
        Views lines{searchBar(false).id("search")};
        // A result is previewed only while something is typed; false is fixed here because this
        // form shows no tabs.
        std::optional<SpotifyPick> first = typing() ? firstResult(search(), false) : std::nullopt;
        auto pick = themePick();
        if (first)
            lines.push_back(Text("\u21A9 " + first->name + " \u00B7 " + first->subtitle)
                                .font(font(11.5))
                                .opacity(0.6)
                                .lineLimit(1)
                                .padding(Edge::Leading, 14));
        else if (!track && pick)
            lines.push_back(playThemeButton(*pick));
        else if (!track)
            lines.push_back(Text("Nothing playing").font(font(11.5)).opacity(0.5).padding(Edge::Leading, 14));
        parts.push_back(VStack(Spacing(5), HAlign::Leading, std::move(lines)).id("form"));
        // The way back exists only when there is a song to return to. It empties the query as
        // well, or typing() would still count a search.
        if (track)
            parts.push_back(iconButton("xmark", "Back to the song", [fields] {
                fields->rowSearch.set(false);
                fields->search->setQuery("");
                fields->focused.set(false);
            }));
    }
    return HStack(Spacing(12), VAlign::Center, std::move(parts)).frame(std::nullopt, box ? box->height : 72);
}

View SpotifyWidgetView::stackLayout() const
{
    // A box always gets the full form. In the short one the progress bar and the transport sit
    // beside the cover; the full one gives each a row of its own, with labels and seeking.
    bool full = box || *fields_->expanded;
    double art = stackCover(box);
    auto track = spotifyTrack();
    Views rows;
    if (!track) {
        rows = idle();
    } else {
        bool big = art > 60;
        Views lines{Text(track->title).font(font(big ? 16 : 13.5, FontWeight::Semibold)).lineLimit(1),
                    Text(track->artist).font(font(big ? 13 : 11.5)).opacity(0.65).lineLimit(1)};
        if (big && !track->album.empty())
            lines.push_back(Text(track->album).font(font(11.5)).opacity(0.45).lineLimit(1));
        if (!full)
            lines.push_back(progress(*track, false, false).padding(Edge::Top, 2));
        Views top{artButton(*track, art, big ? 7 : 4),
                  VStack(Spacing(big ? 3 : 2), HAlign::Leading, std::move(lines))
                      .frame(Frame{.maxW = infinity}.align(Alignment::leading()))};
        if (!full)
            top.push_back(transport(*track, 12, false));
        rows.push_back(HStack(Spacing(12), VAlign::Center, std::move(top)).id("song"));
        if (full) {
            rows.push_back(progress(*track, true, true).id("progress"));
            rows.push_back(HStack(VAlign::Center, {Spacer(), transport(*track, 14, true), Spacer()}).id("transport"));
        }
    }
    rows.push_back(searchBar(!box).id("search"));
    if (blocked())
        rows.push_back(allowButton().id("notice"));
    if (box)
        rows.push_back(browse(widgetWidth(), infinity).id("browse"));
    else if (*fields_->expanded)
        rows.push_back(browse(widgetWidth(), std::nullopt).id("browse"));
    else
        rows.push_back(inlineResults().id("inline"));
    return VStack(Spacing(10), HAlign::Leading, std::move(rows));
}

View SpotifyWidgetView::heroLayout(double width, std::optional<double> height) const
{
    double art = heroCover(width, height, style(), blocked());
    Views rows = player(art, box.has_value());
    if (box)
        rows.push_back(searchBar(false).id("search"));
    else if (style() != "bar")
        rows.push_back(searchBar(true).id("search"));
    if (blocked())
        rows.push_back(allowButton().id("notice"));
    // A box gets no lists here: the reserve in heroCover() counts only the search bar, the
    // controls and the notice.
    if (!box)
        rows.push_back(*fields_->expanded ? browse(width, std::nullopt).id("browse") : inlineResults().id("inline"));
    return VStack(Spacing(10), HAlign::Leading, std::move(rows));
}

View SpotifyWidgetView::splitLayout() const
{
    SplitColumn split = splitColumn(box);
    Views right{searchBar(false).id("search")};
    if (blocked())
        right.push_back(allowButton().id("notice"));
    // 22 is the gap between the columns and must match the Spacing below: a 600 wide box with a
    // 220 column leaves 358.
    right.push_back(browse(widgetWidth() - split.column - 22, infinity).id("browse"));
    return HStack(Spacing(22), VAlign::Top,
                  {VStack(Spacing(10), HAlign::Leading, player(split.cover, true))
                       .frame(split.column, std::nullopt, Alignment::topLeading()),
                   VStack(Spacing(10), HAlign::Leading, std::move(right)).frame(Frame::fill().align(Alignment::topLeading()))});
}

void installSpotifyWidget()
{
    WidgetView::installKindView(WidgetKind::Music, [](const WidgetView& w) {
        WidgetData* data = &w.data();
        return Component("MusicWidget", [w, data](Scope& s) {
            s.observe(observing(*data));
            const auto& track = data->track();
            // The look "compact" or a track from the app "Music" picks the generic face; with no
            // track at all the Spotify face stays.
            bool generic = w.spot.look() == "compact" || (track && track->app == "Music");
            // Made again only when the face changes: each face follows the data by itself.
            return s.memo(std::tuple(generic, w.spot, w.theme, w.live), [&] {
                if (generic)
                    return w.nowPlayingFace();
                WidgetOptions options = w.spot.options.value_or(WidgetOptions{});
                return SpotifyWidgetView(w.theme, options, w.live, w.box(), *data, SpotifyAccount::shared()).body();
            });
        });
    });
}

} // namespace ovra
