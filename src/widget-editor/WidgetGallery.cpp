/*
 * Draws the panel from which widgets are added: a header with style, undo, redo and Done, a group
 * switcher, and a scrolling strip of tiles. The body observes the edit session, so the buttons,
 * the tiles' look and the full-board flag follow each edit. Tiles are held back until a timer
 * started on appearing has fired. The `sunk` and `removing` flags change only how the panel looks;
 * no widget is removed here.
 */
#include "widget-editor/WidgetGallery.h"

#include "kit/Components.h"
#include "kit/Popovers.h"
#include "kit/ThemeFont.h"
#include "platform/MainLoop.h"
#include "ui/views/KeyPress.h"
#include "ui/views/View.h"
#include "widget-editor/GalleryIconButton.h"
#include "widget-editor/GalleryTile.h"
#include "widget-editor/WidgetEditSession.h"
#include "widget-editor/WidgetStyleDetails.h"
#include "widgets/WidgetGrid.h"

namespace ovra {

namespace {

// Qt's letter keys are their upper-case character codes.
constexpr int keyZ = 'Z';
// Width per group, so the switcher grows with their number: three groups make 396.
constexpr double groupWidth = 132;

// Themes without a style key are told apart by their id.
std::string themeKey(const OverlayTheme& theme) { return theme.styleKey.empty() ? theme.id : theme.styleKey; }

ViewAnimation stepAnimation() { return ViewAnimation::springy(Spring::withResponse(0.35, 0.82)); }

} // namespace

// The callbacks and the ghost are left out, so a gallery that differs only in those counts as
// equal. The session is compared as a pointer; edits inside it reach the body through `observe`.
bool WidgetGallery::operator==(const WidgetGallery& other) const
{
    return themeKey(theme) == themeKey(other.theme) && page == other.page && sunk == other.sunk &&
           removing == other.removing && session == other.session;
}

View WidgetGallery::body() const
{
    // The component's closure outlives this call, so it works on a copy of the gallery.
    WidgetGallery self = *this;
    return Component("WidgetGallery", [self](Scope& s) {
        auto group = s.state(0);
        auto tilesShown = s.state(false);
        auto styling = s.state(false);
        // Held in component state so that the timer outlasts the build that created it.
        auto delay = s.state(std::make_shared<Timer>());
        auto session = self.session;
        s.observe(session);
        const OverlayTheme& theme = self.theme;
        // The timer calls this after the build has returned, hence the guard tied to the
        // component's life.
        auto shown = s.life().guard([tilesShown] {
            withAnimation(ViewAnimation::easeOut(0.2), [&] { tilesShown.set(true); });
        });

        GalleryIconButton undo{"arrow.uturn.backward", "Undo (Ctrl+Z)", theme, session->canUndo(),
                               [session] { withAnimation(stepAnimation(), [&] { session->undo(); }); }, keyZ,
                               keys::Control};
        GalleryIconButton redo{"arrow.uturn.forward", "Redo (Ctrl+Shift+Z)", theme, session->canRedo(),
                               [session] { withAnimation(stepAnimation(), [&] { session->redo(); }); }, keyZ,
                               keys::Control | keys::Shift};
        GalleryIconButton brush{"paintbrush", "Style of all widgets", theme, true, [styling] { styling.set(!*styling); }};
        // The popover lives in a popup window of its own: its content follows the session there.
        std::weak_ptr<WidgetEditSession> weak = session;
        // The popup holds the session weakly so as not to prolong its life, and draws nothing once
        // the session is gone.
        View style = themedPopover(brush.body(), styling.binding(), theme, PopupPlacement::below(false), [weak] {
            return Component("WidgetStylePopover", [weak](Scope& s) {
                auto session = weak.lock();
                if (!session)
                    return EmptyView();
                s.observe(session);
                return WidgetStyleDetails{WidgetStyleDetails::sessionStyle(session)}.body();
            });
        });
        auto done = self.done;
        View row = HStack(Spacing(8), VAlign::Center,
                          {style, undo.body(), redo.body(), Spacer(),
                           Button(Label("Done", "checkmark"), [done] {
                               if (done)
                                   done();
                           }, ButtonRole::Default)
                               .buttonStyle(SmallThemedButtonStyle(theme, true))});
        // The option values are indices into the group list, which is how the chosen group is
        // looked up below.
        std::vector<std::pair<int, std::string>> options;
        const auto& groups = widgetGroups();
        for (std::size_t i = 0; i < groups.size(); ++i)
            options.push_back({int(i), std::string(groups[i].title)});
        View switcher = ThemedSegmented(theme, group.binding(), options).frame(groupWidth * double(groups.size()), std::nullopt);
        // Stacked over the row instead of placed inside it, so the widths of the buttons on either
        // side do not shift the switcher.
        View header = ZStack({row, switcher});

        Views tiles;
        if (tilesShown.get()) {
            // Keeps the index inside the list: with five groups, 7 would become 4. The upper bound
            // is the size minus one, so there must be at least one group.
            int g = std::clamp(group.get(), 0, int(groups.size()) - 1);
            WidgetStyle look = WidgetGrid::look(session->base, session->mine());
            for (WidgetKind kind : groups[std::size_t(g)].kinds)
                tiles.push_back(GalleryTile{kind, session, session->screen(), session->isFull(), look, theme,
                                            self.ghost, self.drop, self.toCanvas}
                                    .body());
        }
        int shownGroup = group.get();
        // The group is part of the id, so switching replaces the row instead of updating it, and
        // the opacity transition has something to fade. The minimum size makes a short group fill
        // the whole strip.
        View strip = GeometryReader([tiles, shownGroup](Size size) {
            return ScrollView(HStack(Spacing(14), VAlign::Top, tiles)
                                  .padding(EdgeInsets{0, 2, 0, 2})
                                  .frame(Frame{.minW = size.width, .minH = size.height})
                                  .id("group:" + std::to_string(shownGroup))
                                  .transition(Transition::opacity()),
                              Axis::Horizontal)
                .animation(ViewAnimation::easeOut(0.18), shownGroup);
        });

        // Dark text implies a light theme: a text luminance of 0.2 gives the nearly opaque white
        // fill, 0.9 the near-black one.
        bool light = luminance(theme.text) < 0.5;
        auto panelShape = [](Rect r) { return Path::roundedRect(r, 28); };
        View fill = RoundedRectangle(28, light ? Color::white(1, 0.92) : Color::white(0.09, 0.9));
        View tint = self.removing ? RoundedRectangle(28, Color::rgb(1, 0.23, 0.19, 0.16)) : EmptyView();
        View rim = StrokeBorder(panelShape, Paint::linear(std::vector<Color>{theme.text.opacity(0.2), theme.text.opacity(0.06)},
                                                          Point{0.5, 0}, Point{0.5, 1}));
        // Shown only while the panel is sunk. It lies over the content, so hit testing is off to
        // keep it from taking the pointer.
        View note = EmptyView();
        if (self.sunk)
            note = Label(self.removing ? "Release to remove" : "Drop here to remove", "trash")
                       .font(themeSystemFont(theme, 13, FontWeight::Semibold))
                       .foreground(self.removing ? Paint(Color::rgb(1, 0.23, 0.19)) : Paint(theme.text.opacity(0.7)))
                       .padding(Edge::Top, 22)
                       .frame(Frame::fill().align(Alignment::top()))
                       .allowsHitTesting(false)
                       .transition(Transition::opacity());

        // The empty tap handler and the rectangular content shape make the panel's blank areas
        // take taps themselves. Sunk alone dims the panel to 0.75; `removing` brings it back to
        // full opacity so the red tint stands out.
        return VStack(Spacing(14), HAlign::Center, {header, strip})
            .padding(18)
            .frame(Frame::fill().align(Alignment::top()))
            .background(ZStack({fill, tint}))
            .overlay(ZStack({rim, note}))
            .shadow(Color::black().opacity(0.28), 30, 0, 12)
            .contentShape([](Rect r) { return Path::rect(r); })
            .onTapGesture([] {})
            .offset(0, self.sunk ? sunkDrop : 0)
            .opacity(self.sunk && !self.removing ? 0.75 : 1)
            .animation(ViewAnimation::springy(Spring::withResponse(0.32, 0.9)), self.sunk)
            .animation(ViewAnimation::easeOut(0.15), self.removing)
            .onAppear([delay, tilesShown, shown] {
                // The panel may appear again after the tiles are shown; they then stay, and no new
                // timer is started.
                if (tilesShown.get())
                    return;
                **delay = MainLoop::main().after(std::chrono::duration_cast<Duration>(Seconds(tileDelaySeconds)), shown);
            });
    });
}

} // namespace ovra
