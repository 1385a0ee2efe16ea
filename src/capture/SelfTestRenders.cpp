/*
 * Draws theme previews and widget sheets to show that each yields a picture, and keeps the
 * pictures only when a folder is given. run() sets up the shared widget data in two steps: a
 * sample track for the theme previews, then the full samples for the widget sheets and the rows
 * that follow. Styles are resolved to themes and drawn by ThemePreviewRenderer. Widgets go through
 * renderSheet(), which sets copies of one widget side by side in a ViewHost and returns PNG bytes,
 * none when the render failed.
 */
#include "capture/SelfTestRenders.h"

#include "backgrounds/ThemeBackgroundView.h"
#include "capture/SelfTestReport.h"
#include "capture/checks/WidgetChecks.h"
#include "platform/Files.h"
#include "theme-rendering/ThemePreviewRenderer.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/Scene.h"
#include "themes/ThemePresets.h"
#include "ui/Image.h"
#include "ui/views/Stacks.h"
#include "ui/views/ViewHost.h"
#include "ui/views/ViewValue.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace ovra::SelfTestRenders {

namespace {

constexpr const char* playlist = "https://open.spotify.com/playlist/37i9dQZF1DX8Uebhn9wzrS";

struct Named {
    std::string name;
    ThemeStyle style;
};

// Builds a centred card, 18 wide, with title and buttons; callers choose just where it sits, its
// scale and its dx.
CardPlacement placement(double col, double row, GridAnchor anchor, double scale, double dx)
{
    CardPlacement p;
    p.col = col;
    p.row = row;
    p.anchor = anchor;
    p.width = 18;
    p.align = HAlign::Center;
    p.scale = scale;
    p.dx = dx;
    p.dy = 0;
    p.parts = {CardPart::Title, CardPart::Buttons};
    return p;
}

// Each name serves as the check's name and, with a folder, as the file's, as in "placed
// classic.png", so two styles with the same name would overwrite each other's picture.
std::vector<Named> namedStyles()
{
    std::vector<Named> out;

    ThemeStyle classic;
    CardPlacement p = CardPlacement::classic(false);
    p.col = 1;
    p.row = 15;
    p.anchor = GridAnchor::BottomLeading;
    p.parts = {CardPart::Title, CardPart::Buttons};
    classic.placement = p;
    out.push_back({"placed classic", classic});

    const auto& designed = ThemePresets::designed();
    auto aurora = std::find_if(designed.begin(), designed.end(), [](const ThemePreset& t) { return t.id == "aurora"; });
    // Falls back to a default style when no designed preset has the id, so that a missing preset
    // doesn't lead to a read through end().
    ThemeStyle sky = aurora != designed.end() ? aurora->style : ThemeStyle{};
    sky.placement = placement(12, 8, GridAnchor::Center, 0.9, 2);
    out.push_back({"nudged sky", sky});

    out.push_back({"grid with widgets", WidgetChecks::cleanWidgetTheme()});

    ThemeStyle spotify = ThemePresets::dashboard();
    // The dashboard's own layout and grid are dropped, so that the style is left with the
    // placement and the scene set below.
    spotify.layout.reset();
    spotify.grid.reset();
    spotify.placement = placement(12, 15, GridAnchor::Bottom, 1, 0);
    Scene scene;
    const char* looks[] = {"bar", "card", "vinyl"};
    for (int i = 0; i < 3; ++i) {
        // The step of 0.32 puts the three widgets at 0.04, 0.36 and 0.68 in the first coordinate,
        // so each look has its own place in one picture.
        WidgetSpot w(WidgetKind::Music, 0.04 + 0.32 * i, 0.03);
        w.size = 0.8;
        WidgetOptions& o = w.options.emplace();
        o.style = looks[i];
        if (i == 0)
            o.link = playlist;
        scene.widgets.push_back(std::move(w));
    }
    spotify.scene = std::move(scene);
    out.push_back({"spotify looks", spotify});
    return out;
}

void write(const std::optional<std::string>& folder, const std::string& name, const std::vector<std::uint8_t>& png)
{
    if (!folder)
        return;
    // A file that can't be written is passed over: the check already went by the picture.
    std::ofstream file(fileIn(*folder, name + ".png"), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

struct Pair {
    WidgetKind kind;
    std::optional<std::string> look;
};

// The order matters: sheetThemes() takes the first six pairs for the paper theme and, without a
// folder, just the first one for midnight.
const std::vector<Pair>& widgetList()
{
    using K = WidgetKind;
    static const std::vector<Pair> list{
        {K::Time, "clock"},      {K::Time, "date"},      {K::Time, "world"},      {K::Time, "month"},   {K::Meetings, "next"},
        {K::Meetings, "list"},   {K::Meetings, "countdown"}, {K::Meetings, "prep"}, {K::Day, "bar"},    {K::Day, "ring"},
        {K::Day, "free"},        {K::Day, "focus"},      {K::Music, "compact"},   {K::Text, {}},        {K::Image, {}},
        {K::Weather, {}},        {K::System, {}},        {K::Bluetooth, {}},      {K::Reminders, {}},   {K::Board, "full"},
        {K::Board, "tasks"},     {K::Board, "notes"},    {K::Breathe, {}},
    };
    return list;
}

struct SheetTheme {
    std::string id;
    std::vector<Pair> pairs;
};

// With a folder, midnight gets the whole list and paper the first six pairs plus the full board,
// seven in all. Without one, each theme is cut to a single pair: midnight draws the clock, and
// paper the full board, as its list then holds nothing else.
std::vector<SheetTheme> sheetThemes(bool full)
{
    const auto& all = widgetList();
    Pair boardFull{WidgetKind::Board, "full"};
    std::vector<Pair> paper;
    // Needs at least six pairs in widgetList(); with fewer the range would run past its end.
    if (full)
        paper.assign(all.begin(), all.begin() + 6);
    paper.push_back(boardFull);
    std::vector<SheetTheme> themes{{"midnight", all}, {"paper", paper}};
    if (!full)
        for (SheetTheme& t : themes)
            t.pairs.resize(1);
    return themes;
}

// Draws a row with one copy of the widget for each box, on the theme's background with a padding
// of 40. A box sets the copy's width and height; an empty one clears both, so the widget sizes
// itself.
std::vector<std::uint8_t> renderSheet(const OverlayTheme& theme, const WidgetSpot& widget, const std::vector<std::optional<Size>>& boxes,
                                      double spacing, double scale)
{
    WidgetStyle glass;
    glass.card = WidgetCard::Glass;
    Views row;
    for (const auto& box : boxes) {
        WidgetSpot w = widget;
        w.w = box ? std::optional<double>(box->width) : std::nullopt;
        w.h = box ? std::optional<double>(box->height) : std::nullopt;
        row.push_back(WidgetView(w, theme, glass, false).body().fixedSize());
    }
    View sheet = HStack(Spacing(spacing), VAlign::Top, row).padding(40).fixedSize().background(ThemeBackgroundView(theme, false, false),
                                                                                               Alignment::topLeading());
    ViewHost host([sheet] { return sheet; });
    // The sheet's size isn't known beforehand: the first update builds the view so that
    // fittingSize() can measure it, and the second lays it out at the size just set.
    host.update();
    host.setSize(host.fittingSize());
    host.update();
    Image image = host.renderImage(scale, 0);
    return image.isNull() ? std::vector<std::uint8_t>{} : image.pngData();
}

WidgetData::Track sampleTrack()
{
    WidgetData::Track t;
    t.title = "Harbour Lights";
    t.artist = "The Quiet Fleet";
    t.playing = true;
    t.app = "Spotify";
    t.position = 94;
    t.duration = 480;
    t.readAt = systemNow();
    return t;
}

void themeRenders(SelfTestReport& report, const std::optional<std::string>& folder)
{
    for (const Named& named : namedStyles()) {
        OverlayTheme theme = OverlayTheme::resolve(named.style, "t", named.name, ThemeTier::Custom);
        auto png = ThemePreviewRenderer::png(ThemeRenderer::standard(), theme, folder ? 1440 : 480);
        // A missing picture fails its own check and the loop goes on, so the styles after it are
        // still drawn.
        report.check(png && !png->empty(), "renders: " + named.name);
        if (png && !png->empty())
            write(folder, named.name, *png);
    }
}

void widgetSheets(SelfTestReport& report, const std::optional<std::string>& folder)
{
    double scale = folder ? 1.5 : 0.5;
    for (const SheetTheme& sheetTheme : sheetThemes(folder.has_value())) {
        OverlayTheme theme = OverlayTheme::named(sheetTheme.id);
        for (const Pair& pair : sheetTheme.pairs) {
            WidgetSpot widget(pair.kind, pair.look, 0.06, 0.08);
            // Text and system widgets get their content here, before the limits and the natural
            // size are asked for, so that the boxes are worked out from the widget as it will be
            // drawn.
            if (pair.kind == WidgetKind::Text) {
                widget.options.emplace().source = "quotes";
            } else if (pair.kind == WidgetKind::System) {
                widget.options.emplace().metrics = WidgetOptions::allMetrics();
            }
            auto [smallest, largest] = WidgetSpot::sizeLimits(pair.kind, widget.look());
            Size natural = WidgetView::natural(widget);
            // The third box is 1.9 times the natural size, held to the largest size on each side
            // separately: a natural 200 by 100 with a largest of 300 by 400 gives 300 by 190.
            Size grown{std::min(largest.width, 1.9 * natural.width), std::min(largest.height, 1.9 * natural.height)};
            // A pair with no look adds an empty string, which leaves two spaces before the theme's
            // id, in the check's name and in the file's.
            std::string name = "size " + std::string(rawValue(pair.kind)) + " " + pair.look.value_or("") + " " + sheetTheme.id;
            auto png = renderSheet(theme, widget, {smallest, std::nullopt, grown}, 40, scale);
            report.check(!png.empty(), "renders: " + name);
            if (!png.empty())
                write(folder, name, png);
        }
    }
}

// The music widget in each layout its style allows: sizing itself, then boxes for the row, the wide
// row, the stack, the hero and the split.
void spotifyTierSheets(const std::string& folder)
{
    // The boxes the layout sees; the card's inset comes on top.
    constexpr double inset = 16;
    const std::optional<Size> boxes[] = {std::nullopt, Size{300, 88}, Size{460, 120}, Size{360, 320}, Size{360, 560},
                                         Size{720, 420}};
    // Each box grows by the inset on both sides, so 300 by 88 becomes 332 by 120. The box without
    // a size stays empty and the widget still sizes itself.
    std::vector<std::optional<Size>> grown;
    for (const auto& box : boxes)
        grown.push_back(box ? std::optional(Size{box->width + 2 * inset, box->height + 2 * inset}) : std::nullopt);
    OverlayTheme theme = OverlayTheme::named("midnight");
    for (const char* look : {"bar", "vinyl"}) {
        WidgetSpot widget(WidgetKind::Music, std::string(look), 0.06, 0.08);
        WidgetOptions& o = widget.options.emplace();
        o.style = look;
        o.link = playlist;
        auto png = renderSheet(theme, widget, grown, 30, 1.5);
        if (!png.empty())
            write(folder, "size music tiers " + std::string(look), png);
    }
}

} // namespace

std::optional<std::string> folder()
{
    const char* value = std::getenv("OVRA_RENDER_DIR");
    if (!value)
        return std::nullopt;
    // Copied at once, since a later change to the environment can invalidate what getenv()
    // returned.
    return std::string(value);
}

std::string fileIn(const std::string& folder, const std::string& name)
{
    // This case comes first because back() must not be called on an empty string. After it, "out"
    // and "out/" both lead to "out/a.png".
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void run(SelfTestReport& report, const std::optional<std::string>& folder, const CheckRows& afterSheets)
{
    WidgetData& data = WidgetData::shared();
    // Shows the earlier data again when run() ends, also when an exception ends it. That data is
    // read here, before the first show(), or the sample track would be what is given back.
    struct GiveBack {
        WidgetData& data;
        WidgetData::Shown shown;
        ~GiveBack() { data.show(std::move(shown)); }
    } giveBack{data, data.shown()};

    // Starts from what is shown now and replaces just the track, so the rest stays as it was for
    // the theme previews.
    WidgetData::Shown withTrack = data.shown();
    withTrack.track = sampleTrack();
    data.show(std::move(withTrack));
    themeRenders(report, folder);

    data.useSamples();
    widgetSheets(report, folder);
    // Runs before the data is given back, so these rows still see the samples.
    report.run(afterSheets);
    if (folder)
        spotifyTierSheets(*folder);
}

} // namespace ovra::SelfTestRenders
