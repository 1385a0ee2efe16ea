// The Spotify widget's playlists: the connect card, the grid of covers, its headings and tabs.
#include "music/SpotifyAccount.h"
#include "music/SpotifyArt.h"
#include "music/SpotifyControlStyle.h"
#include "music/SpotifyLogo.h"
#include "music/SpotifyWidgetFields.h"
#include "music/SpotifyWidgetView.h"

#include "kit/Components.h"
#include "ui/Path.h"
#include "ui/views/LazyStacks.h"
#include "ui/views/ProgressView.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

// The grid's single spacing is gap. Each tile adds rowGap - gap, here 2, as bottom padding, so
// rowGap must not fall below gap.
constexpr double gap = 8, rowGap = 10;

} // namespace

// Fits as many columns as the width allows, never fewer than two, then shares the width out among
// them. A width of 300 gives floor(308 / 82) = 3 columns and tiles of floor((300 - 16) / 3) = 94.
// A width of 100 has room for one, yet gets two of 46.
SpotifyWidgetView::PlaylistGrid SpotifyWidgetView::playlistGrid(double width, std::size_t playlists)
{
    constexpr double step = 82, oneRow = 98, twoRows = 196;
    PlaylistGrid grid;
    // A bad width counts as zero, which ends in two columns with tiles of size 0.
    if (!std::isfinite(width) || width < 0)
        width = 0;
    // One gap is added because n columns have only n - 1 gaps between them, while each step of 82
    // includes one. The cap keeps the conversion to int in range for huge widths.
    grid.columns = std::max(2, int(std::floor(std::min(width + gap, 1e6) / step)));
    grid.tile = std::max(0.0, std::floor((width - (grid.columns - 1) * gap) / grid.columns));
    // Playlists that fit in one row get the height of one; more than that get two rows and scroll.
    grid.visibleHeight = playlists > std::size_t(grid.columns) ? twoRows : oneRow;
    return grid;
}

// Shows the connect card until the account is signed in, then the titled grid, or a line of text
// if there is nothing to show.
View SpotifyWidgetView::yourPlaylists(double width, bool fills) const
{
    SpotifyAccount* account = account_;
    if (!account->signedIn()) {
        bool waiting = account->signingIn();
        View lines = VStack(Spacing(2), HAlign::Leading,
                            {Text("See your playlists here").font(font(12.5, FontWeight::Semibold)),
                             Text(account->error().value_or("Connect Spotify once."))
                                 .font(font(11))
                                 .opacity(0.6)
                                 .lineLimit(2)});
        View connect = Button(waiting ? "Waiting\u2026" : "Connect", [account] { account->signIn(); })
                           .buttonStyle(SmallThemedButtonStyle(theme, true, false))
                           .disabled(waiting || !live);
        return HStack(Spacing(10), VAlign::Center, {SpotifyLogo(22), lines, Spacer(4), connect})
            .padding(10)
            .background(RoundedRectangle(10, Paint(theme.text.opacity(0.07))));
    }
    Views header{sectionTitle("Your playlists"), Spacer()};
    if (account->loading())
        header.push_back(ProgressView().scaleEffect(0.6).frame(14, 14));
    Views views{HStack(VAlign::Center, std::move(header))};
    const std::vector<SpotifyPick>& playlists = account->playlists();
    // An empty list that is still loading goes to the grid, which then has no tiles; the spinner
    // in the header speaks for it. Otherwise the text would claim too early that there are no
    // playlists.
    if (playlists.empty() && !account->loading()) {
        views.push_back(Text(account->error().value_or("No playlists yet.")).font(font(12)).opacity(0.55));
    } else {
        PlaylistGrid grid = playlistGrid(width, playlists.size());
        // The tile builder is kept by the grid, so it captures copies of the widget and the list,
        // not the reference into the account.
        SpotifyWidgetView self = *this;
        double tile = grid.tile;
        // One spacing serves both ways: the tiles' own bottom padding makes the rows' gap.
        View tiles = LazyVGrid(
                         grid.columns, Spacing(gap), playlists.size(),
                         [self, playlists, tile](std::size_t i) {
                             return self.playlistTile(playlists[i], tile).padding(Edge::Bottom, rowGap - gap).id(playlists[i].uri);
                         },
                         tile + 24)
                         .frame(grid.columns * tile + (grid.columns - 1) * gap, std::nullopt, Alignment::topLeading())
                         .padding(EdgeInsets{.top = 2, .bottom = 2});
        // When filling, browse() already scrolls everything around the grid, so the tiles go in
        // bare and don't scroll inside another scroll.
        views.push_back(fills ? tiles : scrolling(false, grid.visibleHeight, tiles));
    }
    return VStack(Spacing(8), HAlign::Leading, std::move(views));
}

View SpotifyWidgetView::sectionTitle(const std::string& text) const
{
    return Text(text).font(font(11, FontWeight::Semibold)).textCase(TextCase::Upper).tracking(1).opacity(0.5);
}

View SpotifyWidgetView::playlistTile(const SpotifyPick& pick, double size) const
{
    // The name is held to the width of the cover, so a long one is cut and can't widen its column.
    // The rectangular shape makes the gap between cover and name pressable too.
    View label = VStack(Spacing(4), HAlign::Leading,
                        {SpotifyArt(pick.image, size, 6, services_.art),
                         Text(pick.name)
                             .font(font(11, FontWeight::Medium))
                             .lineLimit(1)
                             .frame(size, std::nullopt, Alignment::leading())})
                     .contentShape([](Rect r) { return Path::rect(r); });
    SpotifyWidgetView self = *this;
    return Button(label, [self, pick] { self.play(pick); })
        .buttonStyle(SpotifyControlStyle(theme, false))
        .help(pick.name);
}

// Only draws the state it is given; the caller keeps the selection and changes it in the action.
// The tab that is off keeps a clear capsule and the same padding, so switching moves nothing.
View SpotifyWidgetView::tab(const std::string& title, bool on, std::function<void()> action) const
{
    return Button(Text(title)
                      .font(font(12, FontWeight::Semibold))
                      .padding(EdgeInsets{.top = 4, .leading = 10, .bottom = 4, .trailing = 10})
                      .background(Capsule(Paint(on ? theme.text.opacity(0.16) : Color::clear()))),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain())
        .opacity(on ? 1 : 0.6);
}

} // namespace ovra
