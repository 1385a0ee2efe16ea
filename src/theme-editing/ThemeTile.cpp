/*
 * Draws a theme's tile with its hover and selection states, a thumbnail that loads its own
 * picture, and the striped picture for the random choice. On each build a thumbnail compares its
 * key with the one it last started a task for; when they differ, it replaces the task's Lifetime
 * and spawns load(). That shows a cached picture, or keeps or finds something to show while the
 * renderer draws, and then fades the result in. The tile takes its picture as a function, so it
 * works with either kind.
 */
#include "theme-editing/ThemeTile.h"

#include "kit/ThemeFont.h"
#include "platform/Lifetime.h"
#include "platform/Task.h"
#include "theme-rendering/ThemeRendering.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <chrono>

namespace ovra {

namespace {

constexpr double pictureRadius = 10;
constexpr double hoverScale = 1.04;

// Serves both the clip and the border, so the ring follows the picture's corners exactly.
Path pictureShape(Rect r) { return Path::roundedRect(r, pictureRadius, true); }

// The disc behind the symbol is inset by 3 so that it shows through the tick without standing out
// around the edge.
View checkmark(const OverlayTheme& theme)
{
    return SymbolView("checkmark.circle.fill")
        .font(Font::system(16, FontWeight::Semibold))
        .foreground(theme.accent)
        .background(Circle(theme.accentText).padding(3))
        .padding(6)
        .transition(Transition::scale(0.00001).combined(Transition::opacity()));
}

View deleteButton(std::function<void()> onDelete)
{
    View label = SymbolView("xmark")
                     .font(Font::system(10, FontWeight::Bold))
                     .foreground(Color::white())
                     .frame(22, 22)
                     .background(Circle(Color::black().opacity(0.6)))
                     .overlay(StrokeBorder([](Rect r) { return Path::ellipse(r); }, Color::white(1, 0.35),
                                           StrokeStyle{.width = 1}));
    return Button(label, std::move(onDelete))
        .buttonStyle(ButtonStyle::plain())
        .help("Delete this theme")
        .padding(6)
        .transition(Transition::opacity());
}

// What a thumbnail's node keeps: the key its task runs for and that task's liveness.
struct Loading {
    // Empty before the first build and after the view disappears. An empty optional never equals a
    // string, so the next build starts a task.
    std::optional<std::string> key;
    std::shared_ptr<Lifetime> run;
};

using Shown = State<std::shared_ptr<const Image>>;

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references could dangle after the first suspension.
Task<void> load(CachedThumbnail thumb, std::string key, Lifetime::Token alive, Shown image)
{
    if (auto cached = ThemeThumbnails::cached(key)) {
        image.set(std::make_shared<const Image>(*cached));
        co_return;
    }
    // A picture already showing stays during the wait. With uncached keys arriving at 0, 0.1 and
    // 0.2 s, the first two tasks wake at 0.3 and 0.4 s with dead tokens and stop, and only the
    // third asks for a drawing, at 0.5 s.
    if (image.get()) {
        co_await sleepFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(CachedThumbnail::settleSeconds)));
        if (!alive)
            co_return;
    } else {
        // Nothing shows yet, so there is no wait before the request. Without a shipped picture the
        // image stays null and the dark backing is seen.
        auto shipped = ThemeThumbnails::standIn(thumb.theme.id);
        image.set(shipped ? std::make_shared<const Image>(*shipped) : nullptr);
    }
    std::optional<Image> drawn =
        co_await ThemeThumbnails::request(ThemeRenderer::standard(), thumb.theme, thumb.options, thumb.customPath);
    // Checked again because the key may have changed or the view gone while drawing. A late or
    // failed drawing leaves what shows as it is.
    if (!alive || !drawn)
        co_return;
    auto picture = std::make_shared<const Image>(std::move(*drawn));
    withAnimation(ViewAnimation::easeOut(0.2), [&] { image.set(picture); });
}

} // namespace

View ThemeTile::body() const
{
    ThemeTile self = *this;
    return Component("ThemeTile", [self](Scope& s) {
        auto hovering = s.state(false);
        bool hover = hovering.get();
        const OverlayTheme& t = self.theme;
        Paint ring = self.selected ? Paint(t.accent) : Paint(t.text.opacity(hover ? 0.4 : 0.14));
        // A width of 112 gives a height of 70. The shadow comes after the clip, which would
        // otherwise cut it off.
        View picture = (self.thumbnail ? self.thumbnail() : EmptyView())
                           .frame(self.width, self.width * 0.625)
                           .clipShape(pictureShape)
                           .overlay(StrokeBorder(pictureShape, ring, StrokeStyle{.width = self.selected ? 2.5 : 1}))
                           .overlay(self.selected ? checkmark(t) : EmptyView(), Alignment::topTrailing())
                           .shadow(Color::black().opacity(hover ? 0.35 : 0.15), hover ? 12 : 4, 0, hover ? 6 : 2)
                           .scaleEffect(hover ? hoverScale : 1);
        View title = Text(self.title)
                         .font(themeSystemFont(t, 12, FontWeight::Medium))
                         .foreground(t.text.opacity(self.selected || hover ? 0.95 : 0.6))
                         .lineLimit(1);
        // The rectangular content shape makes the gap between picture and title part of the click
        // area. An empty action is replaced because calling an empty std::function throws.
        View button = Button(VStack(Spacing(7), HAlign::Leading, {picture, title})
                                 .contentShape([](Rect r) { return Path::rect(r); }),
                             self.action ? self.action : [] {})
                          .buttonStyle(ButtonStyle::plain());
        View deleting = self.onDelete && hover ? deleteButton(self.onDelete) : EmptyView();
        // The hover handler is attached after the overlay, so pointing at the delete button still
        // counts as pointing at the tile and doesn't make the button vanish.
        return button.overlay(deleting, Alignment::topLeading())
            .onHover([hovering](bool on) {
                withAnimation(ViewAnimation::springy(Spring::withResponse(0.25, 1)), [&] { hovering.set(on); });
            })
            .animation(ViewAnimation::springy(Spring::withResponse(0.3, 1)), self.selected);
    });
}

View CachedThumbnail::body() const
{
    CachedThumbnail self = *this;
    std::string key = ThemeThumbnails::key(theme, options, customPath);
    return Component("CachedThumbnail", [self, key](Scope& s) {
        Shown image = s.state(std::shared_ptr<const Image>());
        // The state holds a pointer whose target is changed in place, so noting the new key during
        // a build doesn't set state and ask for another build.
        std::shared_ptr<Loading> held = s.state(std::make_shared<Loading>()).get();
        Loading& loading = *held;
        if (loading.key != key) {
            // A new key ends the running task; what shows stays until the new picture comes.
            loading.key = key;
            // Dropping the old Lifetime turns the earlier task's token false, which that task
            // checks after each wait.
            loading.run = std::make_shared<Lifetime>();
            spawn(load(self, key, loading.run->token(), image));
        }
        Views layers{
            Rectangle(Color::black().opacity(0.3)),
            image.get() ? ImageView(image.get(), ContentMode::Fill).transition(Transition::opacity()) : EmptyView(),
        };
        // Off screen the task stops; coming back starts it again.
        return ZStack(std::move(layers)).onDisappear([held] {
            // The key has to go too: if it stayed, a return with the same key would look already
            // handled and no task would start.
            held->key.reset();
            held->run.reset();
        });
    });
}

View RandomTile()
{
    Views stripes;
    for (const OverlayTheme& designed : OverlayTheme::designed())
        stripes.push_back(Rectangle(designed.accent.opacity(0.85)).frame(Frame::fill()));
    // Only the stripes are blurred; the dark layer over them sets off the white symbol, which
    // stays sharp.
    Views layers{
        HStack(Spacing(0), std::move(stripes)).blur(14),
        Rectangle(Color::black().opacity(0.25)),
        SymbolView("shuffle").font(Font::system(20, FontWeight::Semibold)).foreground(Color::white()),
    };
    return ZStack(std::move(layers));
}

} // namespace ovra
