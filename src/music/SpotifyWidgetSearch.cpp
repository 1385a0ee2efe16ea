// The Spotify widget's finding: the search bar, the results under it, the browse panel and its rows.
#include "music/SpotifyAccount.h"
#include "music/SpotifyArt.h"
#include "music/SpotifyControlStyle.h"
#include "music/SpotifyLogo.h"
#include "music/SpotifyWidgetFields.h"
#include "music/SpotifyWidgetView.h"

#include "kit/Components.h"
#include "platform/Text.h"
#include "ui/Path.h"
#include "ui/views/LazyStacks.h"
#include "ui/views/ProgressView.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

// Limits for the results shown directly under the bar, five rows at the most. The browse panel
// doesn't use them.
constexpr std::size_t inlineTracks = 3, inlinePlaylists = 2;
// Height of the results in a browse panel that doesn't fill its room; a filling one ignores it.
constexpr double resultsHeight = 230;
// Matches what row() builds: a cover of 34 plus 4 of padding above and below. The lazy list is
// given this figure, so change the two together.
constexpr double rowHeight = 42;

Path circle(Rect r) { return Path::ellipse(r); }
Path capsule(Rect r) { return Path::capsule(r); }

} // namespace

// Builds the bar from parts with ids, since the spinner and the clear button come and go around
// the field. A widget that isn't live gets plain text in the place of the field, with the same id
// and font.
View SpotifyWidgetView::searchBar(bool chevron) const
{
    auto fields = fields_;
    Views parts{SpotifyLogo(18).id("logo")};
    if (live) {
        SpotifyWidgetView self = *this;
        // The text lives in the search object and not in the view, so clearing the query anywhere,
        // as play() does, empties the field as well.
        Binding<std::string> query([fields] { return fields->search->query(); },
                                   [fields](std::string text) { fields->search->setQuery(std::move(text)); });
        parts.push_back(TextField("Search Spotify", query, [self] { self.playFirst(); })
                            .font(font(14))
                            .focused(fields->focused.binding())
                            .frame(Frame{.maxW = infinity})
                            .id("field"));
        if (search().searching())
            parts.push_back(ProgressView().scaleEffect(0.6).frame(14, 14).id("spinner"));
        if (typing())
            parts.push_back(Button(SymbolView("xmark.circle.fill").opacity(0.5).frame(18, 18).contentShape(circle),
                                   [fields] { fields->search->setQuery(""); })
                                .buttonStyle(SpotifyControlStyle(theme, true))
                                .accessibilityLabel("Clear")
                                .id("clear"));
    } else {
        parts.push_back(Text("Search Spotify")
                            .font(font(14))
                            .opacity(0.5)
                            .frame(Frame{.maxW = infinity}.align(Alignment::leading()))
                            .id("field"));
    }
    if (chevron) {
        // Read here for the symbol and the help text. The action reads the state again when
        // pressed, so it flips the value of that moment.
        bool open = *fields->expanded;
        parts.push_back(Button(SymbolView(open ? "chevron.up" : "chevron.down")
                                   .font(Font::system(11, FontWeight::Bold))
                                   .opacity(0.7)
                                   .frame(22, 22)
                                   .contentShape(circle),
                               [fields] { fields->expanded.set(!*fields->expanded); })
                            .buttonStyle(SpotifyControlStyle(theme, true))
                            .help(open ? "Less" : "Browse")
                            .id("chevron"));
    }
    double outline = *fields->focused ? 0.35 : 0.12;
    return HStack(Spacing(8), VAlign::Center, std::move(parts))
        .padding(EdgeInsets{.top = 8, .leading = 12, .bottom = 8, .trailing = 12})
        .background(Capsule(Paint(theme.text.opacity(0.1))))
        .overlay(StrokeBorder(capsule, Paint(theme.text.opacity(outline))));
}

// Runs when the text field is submitted. It plays the best result at hand; with none, it either
// waits for the running search or hands the query over to Spotify.
void SpotifyWidgetView::playFirst() const
{
    SpotifySearch& s = search();
    // The result is a copy, so it stays valid while play() clears the query.
    if (auto pick = firstResult(s, *fields_->showPlaylists)) {
        play(*pick);
        return;
    }
    // A search still under way may yet bring a result, so submitting now does nothing. If search
    // is unavailable there is nothing to wait for, and the code goes on to open Spotify.
    if (!s.unavailable() && s.searching())
        return;
    s.openInSpotify();
}

// One line of results or quick picks; pressing it anywhere plays the pick.
View SpotifyWidgetView::row(const SpotifyPick& pick) const
{
    // Only this exact kind is labelled a playlist; every other kind reads "Song".
    bool playlist = pick.kind == "playlist";
    View lines = VStack(Spacing(1), HAlign::Leading,
                        {Text(pick.name).font(font(13, FontWeight::Semibold)).lineLimit(1),
                         Text(std::string(playlist ? "Playlist" : "Song") + " \u00B7 " + pick.subtitle)
                             .font(font(11.5))
                             .opacity(0.6)
                             .lineLimit(1)});
    View label = HStack(Spacing(10), VAlign::Center,
                        {SpotifyArt(pick.image, 34, playlist ? 4 : 3, services_.art), lines, Spacer(0),
                         SymbolView("play.fill").font(Font::system(10)).opacity(0.5)})
                     .padding(EdgeInsets{.top = 4, .leading = 6, .bottom = 4, .trailing = 6})
                     .contentShape([](Rect r) { return Path::rect(r); });
    SpotifyWidgetView self = *this;
    return Button(label, [self, pick] { self.play(pick); }).buttonStyle(SpotifyRowStyle(theme));
}

// The short list under the bar: songs first, then playlists, each row keyed by its URI. Nothing is
// drawn until typing() accepts the query.
View SpotifyWidgetView::inlineResults() const
{
    if (!typing())
        return EmptyView();
    SpotifySearch& s = search();
    // Results already there are still shown when search is unavailable; the button appears only if
    // there are none.
    if (s.unavailable() && !s.hasResults())
        return openInSpotifyButton();
    std::vector<std::pair<std::string, View>> rows;
    // The smaller of limit and list size is taken, so short lists are not overrun: 8 songs and 1
    // playlist make 3 + 1 = 4 rows.
    for (std::size_t i = 0; i < std::min(inlineTracks, s.tracks().size()); ++i)
        rows.emplace_back(s.tracks()[i].uri, row(s.tracks()[i]));
    for (std::size_t i = 0; i < std::min(inlinePlaylists, s.playlists().size()); ++i)
        rows.emplace_back(s.playlists()[i].uri, row(s.playlists()[i]));
    return VStack(Spacing(2), HAlign::Center, {ForEach(std::move(rows))});
}

// Chooses between three contents: the home page while the query is too short, a button to Spotify
// when search can't answer, and otherwise the tabs with their results. Only the presence of room
// matters here: it makes the panel fill the height, and its value isn't read.
View SpotifyWidgetView::browse(double width, std::optional<double> room) const
{
    bool fills = room.has_value();
    SpotifySearch& s = search();
    Views content;
    // Measured on the trimmed query, so blanks around a short text don't bring up the results.
    if (text::characterCount(SpotifySearch::trimmed(s.query())) < SpotifySearch::shortest) {
        Views home{yourPlaylists(width, fills)};
        std::vector<SpotifyPick> picks = quickPicks(themePick(), data_->recentSpotifyPicks());
        bool signedIn = account_->signedIn();
        if (!picks.empty()) {
            // Three picks are enough when the signed-in playlists stand above them in a panel that
            // doesn't fill. With the whole height to use, or only the connect card above, up to
            // six are shown.
            std::size_t shown = fills || !signedIn ? 6 : 3;
            std::vector<std::pair<std::string, View>> rows;
            for (std::size_t i = 0; i < std::min(shown, picks.size()); ++i)
                rows.emplace_back(picks[i].uri, row(picks[i]));
            home.push_back(sectionTitle("Quick picks"));
            home.push_back(VStack(Spacing(2), HAlign::Center, {ForEach(std::move(rows))}));
        } else if (!signedIn) {
            // The hint is for someone with neither picks nor an account connected. Once signed in,
            // the playlists section has its own text for an empty list.
            home.push_back(Text("Or search for a song or playlist above.").font(font(12)).opacity(0.5));
        }
        // No height is given, so a home page that doesn't fill is not held to a fixed one.
        content.push_back(scrolling(fills, std::nullopt, VStack(Spacing(8), HAlign::Leading, std::move(home))).id("home"));
    } else if (s.unavailable() && !s.hasResults()) {
        content.push_back(openInSpotifyButton().id("open"));
    } else {
        auto fields = fields_;
        // Shared with playFirst(), so submitting the field prefers the tab that is open here.
        bool playlists = *fields->showPlaylists;
        content.push_back(HStack(Spacing(4), VAlign::Center,
                                 {tab("Songs", !playlists, [fields] { fields->showPlaylists.set(false); }),
                                  tab("Playlists", playlists, [fields] { fields->showPlaylists.set(true); })})
                              .id("tabs"));
        const std::vector<SpotifyPick>& picks = playlists ? s.playlists() : s.tracks();
        View list = EmptyView();
        if (live) {
            // Scrolled: only the rows in view are built.
            std::vector<std::string> ids;
            for (const SpotifyPick& pick : picks)
                ids.push_back(pick.uri);
            // Rows are built later, as they scroll into view, so the builder owns copies of the
            // widget and the picks. New results in the search then can't pull the list out from
            // under it.
            SpotifyWidgetView self = *this;
            list = LazyVStack(
                Spacing(2), std::move(ids),
                [self, picks](const std::string& uri) {
                    // The list hands back only a URI, so the pick is looked up by it. The first
                    // match wins, so two picks with one URI would both show the first; a URI not
                    // found draws nothing.
                    auto it = std::find_if(picks.begin(), picks.end(), [&](const SpotifyPick& p) { return p.uri == uri; });
                    return it == picks.end() ? EmptyView() : self.row(*it);
                },
                rowHeight);
        } else {
            std::vector<std::pair<std::string, View>> rows;
            for (const SpotifyPick& pick : picks)
                rows.emplace_back(pick.uri, row(pick));
            // A widget that isn't live has no scroll view: scrolling() clips the content, so all
            // rows are built at once.
            list = VStack(Spacing(2), HAlign::Center, {ForEach(std::move(rows))});
        }
        content.push_back(scrolling(fills, resultsHeight, list).id("results"));
    }
    View panel = VStack(Spacing(6), HAlign::Leading, std::move(content));
    // Keeps short content at the top of the room and not in its middle.
    if (fills)
        panel = panel.frame(Frame{.maxH = infinity}.align(Alignment::top()));
    // Leaves before the refresh is attached, so showing a widget that isn't live never asks the
    // account for playlists.
    if (!live)
        return panel;
    SpotifyAccount* account = account_;
    return panel.onAppear([account] { account->refreshPlaylists(false); });
}

View SpotifyWidgetView::allowButton() const
{
    // No desktop setting lets one program control another over the bus, so nothing is offered:
    // the notice stands where the button would, as large.
    return Label(Text(noticeText).font(font(12.5, FontWeight::Semibold)), "exclamationmark.shield")
        .padding(EdgeInsets{.top = 5, .leading = 10, .bottom = 5, .trailing = 10})
        .background(Capsule(Paint(theme.text.opacity(0.1))))
        .accessibilityLabel(noticeText);
}

View SpotifyWidgetView::openInSpotifyButton() const
{
    auto fields = fields_;
    // The label quotes the query as it is when drawn, while the action goes to the search object
    // and so works with its state at the time of the press.
    std::string text = "Search \u201C" + search().query() + "\u201D in Spotify";
    return Button(Label(Text(text).font(font(13)), "arrow.up.right"), [fields] { fields->search->openInSpotify(); })
        .buttonStyle(ButtonStyle::plain())
        .opacity(0.8);
}

} // namespace ovra
