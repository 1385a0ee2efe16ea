/*
 * Builds a make-believe desktop of fixed size out of views: a wallpaper, two windows with grey
 * bars for text, a menu bar and a dock. `body` stacks them from back to front and places the
 * windows by offsets from the top centre. Apart from the menu bar chip's text and the wallpaper
 * picture, the contents are constants, which keeps one recording like the next.
 */
#include "capture/DesktopScene.h"

#include "kit/ThemeFont.h"
#include "themes/ThemeImages.h"
#include "ui/Image.h"
#include "ui/Path.h"
#include "ui/views/View.h"


namespace ovra {

namespace {

constexpr double sceneWidth = 1440;
constexpr double sceneHeight = 900;
// Widths of a window's text lines, as fractions of its width, used in turn.
constexpr std::array<double, 8> lineWidths{0.86, 0.78, 0.9, 0.6, 0.82, 0.7, 0.88, 0.5};
// Never the application's clock: the picture is the same in every recording.
constexpr const char* menuBarClock = "Wed 29 Oct  9:59";

// The radius is captured by value, so the returned function can be kept by a view after this call
// has ended.
auto rounded(double radius)
{
    return [radius](Rect r) { return Path::roundedRect(r, radius, true); };
}

View roundedFill(double radius, Paint paint) { return ShapeView(rounded(radius), std::move(paint)); }

View wallpaper()
{
    // When the picture is missing or can't be shared as an image, the gradient below takes its
    // place, so the scene has a background either way. Filling keeps the picture's proportions and
    // can overshoot the frame, hence the clip: a square picture would grow to 1440 by 1440 and
    // lose 540 of its height.
    if (ThemePicture zen = ThemeImages::bundled("zen"))
        if (auto image = Image::sharing(zen))
            return ImageView(std::make_shared<const Image>(*image), ContentMode::AspectFill)
                .frame(sceneWidth, sceneHeight)
                .clipped();
    return ColorView(Paint::linear(std::vector<Color>{Color::rgb(0.29, 0, 0.51), Color::black()}, {0.5, 0}, {0.5, 1}))
        .frame(sceneWidth, sceneHeight);
}

Color systemYellow() { return Color::rgb(1, 0.8, 0); }

} // namespace

// The dock draws one tile per entry. The count is part of the array's type, so another tile also
// means changing the declaration.
const std::array<Color, 8> DesktopScene::dockColors{
    Color::rgb(0.25, 0.55, 0.95), Color::rgb(0.95, 0.35, 0.30), Color::rgb(0.30, 0.80, 0.45),
    Color::rgb(0.98, 0.75, 0.20), Color::rgb(0.55, 0.40, 0.90), Color::white(0.85),
    Color::rgb(0.20, 0.70, 0.80), Color::rgb(0.95, 0.50, 0.70),
};

View DesktopScene::window(const std::string& title, double width, double height, int lines)
{
    Views lights;
    for (Color c : {systemRed(), systemYellow(), systemGreen()})
        lights.push_back(Circle(c.opacity(0.85)).frame(12, 12));
    Views titleRow = std::move(lights);
    titleRow.push_back(Spacer());
    titleRow.push_back(Text(title).font(Font::system(13, FontWeight::Semibold)).foreground(Color::black().opacity(0.6)));
    titleRow.push_back(Spacer());
    // An invisible counterweight to the three lights, which take 3 × 12 plus two gaps of 8, or 52.
    // With equal widths at both ends the two spacers leave the title in the middle of the bar.
    titleRow.push_back(ColorView(Color::clear()).frame(52, 1));
    View titleBar = HStack(Spacing(8), VAlign::Center, std::move(titleRow))
                        .padding(Edge::Horizontal, 14)
                        .frame(std::nullopt, 38)
                        .background(Color::white(0.93));

    Views text{roundedFill(4, Color::white(0.25)).frame(width * 0.45, 16)};
    // The widths repeat after eight lines: with 11 lines the ninth is again 0.86 of the window's
    // width. The text block's height is 16 plus 23 a line plus 48 of padding, so 11 lines take 317
    // of the 482 left under the title bar in a window 520 high.
    for (int i = 0; i < lines; ++i)
        text.push_back(roundedFill(3, Color::white(0.82)).frame(width * lineWidths[std::size_t(i) % lineWidths.size()], 9));
    View content = VStack(Spacing(14), HAlign::Leading, std::move(text)).padding(24);

    // The last spacer takes up the spare height and keeps the bar and the text at the top. The
    // shadow comes after the clip, which would otherwise cut it off at the window's edge.
    return VStack(Spacing(0), HAlign::Leading, {titleBar, content, Spacer(0)})
        .frame(width, height)
        .background(Color::white(0.985))
        .clipShape(rounded(12))
        .shadow(Color::black().opacity(0.35), 30, 0, 16);
}

View DesktopScene::menuBar() const
{
    // Digits of equal width keep the chip from changing size when one digit of its text gives way
    // to another.
    View chip = HStack(Spacing(3), VAlign::Center,
                       {SymbolView("calendar.badge.clock"),
                        Text(menuBarText).font(Font::system(13, FontWeight::Medium).withMonospacedDigits())})
                    .padding(EdgeInsets{.top = 2, .leading = 7, .bottom = 2, .trailing = 7})
                    .background(roundedFill(5, Color::white(1, 0.18)));
    Views items{Text("Files").font(Font::system(13, FontWeight::Bold))};
    for (const char* title : {"File", "Edit", "View", "Go", "Window", "Help"})
        items.push_back(Text(title));
    // Pushes what follows to the right end, so a longer chip grows towards the menu titles and
    // leaves the clock in place.
    items.push_back(Spacer());
    items.push_back(chip);
    items.push_back(SymbolView("wifi"));
    items.push_back(SymbolView("battery.75percent"));
    items.push_back(Text(menuBarClock));
    return HStack(Spacing(22), VAlign::Center, std::move(items))
        .font(Font::system(13, FontWeight::Medium))
        .foreground(Color::white())
        .padding(Edge::Horizontal, 16)
        .frame(std::nullopt, 28)
        .background(Color::black().opacity(0.28));
}

View DesktopScene::dock()
{
    Views tiles;
    for (const Color& c : dockColors)
        tiles.push_back(roundedFill(12, Paint::linear(std::vector<Color>{c, c.opacity(0.7)}, {0.5, 0}, {0.5, 1})).frame(50, 50));
    // Eight tiles of 50 with seven gaps of 12 and padding of 10 make the dock 504 wide and 70
    // high. The border is a shape with an empty fill, laid over the tiles with the same radius as
    // the background.
    return HStack(Spacing(12), VAlign::Center, std::move(tiles))
        .padding(10)
        .background(roundedFill(20, Color::white(1, 0.22)))
        .overlay(ShapeView(rounded(20), Paint(), StrokeStyle{.width = 1}, Color::white(1, 0.25)));
}

View DesktopScene::body() const
{
    // Later entries cover earlier ones. The first window spans 170 to 930 across and the second
    // starts at 815, so the second overlaps its right part. The menu bar is stretched to the full
    // width, and the spacer pushes the dock down to 10 above the bottom edge.
    return ZStack({wallpaper(), window("Q4 roadmap.md", 760, 520, 11).offset(-170, 150),
                   window("Inbox", 470, 380, 7).offset(330, 260), menuBar().frame(Frame{.maxW = infinity}),
                   VStack({Spacer(), dock()}).padding(Edge::Bottom, 10)},
                  Alignment::top())
        .frame(sceneWidth, sceneHeight);
}

} // namespace ovra
