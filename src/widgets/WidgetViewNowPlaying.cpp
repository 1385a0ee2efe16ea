// The now-playing face: the track a player plays and a play/pause button.
#include "ui/views/View.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

namespace ovra {

double WidgetView::nowPlayingWidth() const
{
    auto b = box();
    // A box 300 wide leaves 230 for the titles; one 120 wide would leave 50 and is held at 80.
    return b ? std::max(b->width - 70, 80.0) : 220;
}

View WidgetView::nowPlaying() const
{
    WidgetData& d = data();
    const auto& track = d.track();
    std::string title = track ? track->title : "Nothing playing";
    std::string line = "Spotify or another player";
    if (track) {
        // For the app "Music" the player's own name is shown when there is one; any other app goes
        // by its app name. Without an artist the line is that name alone, with no dot before it.
        std::string player = track->app == "Music" && !track->player.empty() ? track->player : track->app;
        line = track->artist.empty() ? player : track->artist + " · " + player;
    }
    Views row{SymbolView("music.note", 18).foreground(theme.accent),
              VStack(Spacing(2), HAlign::Leading,
                     {Text(title).font(WidgetFonts::text(theme, 14, FontWeight::Semibold)).lineLimit(1),
                      Text(line).font(WidgetFonts::text(theme, 12)).opacity(0.6).lineLimit(1)})
                  .frame(Frame::maxWidth(nowPlayingWidth()).align(Alignment::leading()))};
    if (track) {
        // The action keeps the data object's address and not this view, which may be gone by the
        // time of the press.
        WidgetData* shared = &d;
        ButtonStyle plain = [](const ButtonConfiguration& c) { return c.label.opacity(c.pressed ? 0.6 : 1); };
        // Symbol and accessibility label both name what a press will do, read from `playing` when
        // the face is built, so the face has to be built again after the state changes.
        row.push_back(Button(SymbolView(track->playing ? "pause.fill" : "play.fill").font(Font::system(14, FontWeight::Bold)),
                             [shared] { shared->playPause(); })
                          .buttonStyle(plain)
                          .accessibilityLabel(track->playing ? "Pause" : "Play"));
    }
    return HStack(Spacing(12), VAlign::Center, std::move(row));
}

} // namespace ovra
