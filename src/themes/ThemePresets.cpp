/*
 * Builds the built-in themes in two families. The designed ones start as rows of a table:
 * styleOf() copies a row into a ThemeStyle, designedStyle() adds what only some themes need, and
 * dashboard() puts a grid and a widget scene on top for its own row. The minimal ones are written
 * out as differences from a default ThemeStyle. The scenes are JSON text decoded at run time, so
 * text that can't be decoded leaves a theme without its scene instead of stopping the build.
 * Tables, lists and scenes sit in function-local statics, made on the first call and shared from
 * then on.
 */
#include "themes/ThemePresets.h"

#include "platform/Memo.h"
#include "themes/Scene.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

// The props refer to each other by id: the reactions of "lamp" name "light" and "lampOff", so
// renaming either means changing those targets too. "light" starts shown and "lampOff" starts
// hidden, and a click or the L key toggles both, so exactly one of them shows: after one click the
// dark circle, after two the light again. Toggling only one would break that pairing. "mug" and
// "lamp" have opacity 0 and serve as click areas over things painted in the picture.
constexpr std::string_view lofiSceneText = R"({
  "props": [
    {"id": "light", "kind": "image", "look": {"image": "lofi-light", "size": 960, "opacity": 0.45},
     "at": {"x": 0.5, "y": 0.5, "depth": 0.05, "pin": "picture"}},
    {"id": "lampOff", "kind": "circle", "look": {"color": "#05070D", "size": 600, "opacity": 0.55, "soft": true},
     "at": {"x": 0.81, "y": 0.45, "depth": 0.1, "pin": "picture"}, "hidden": true},
    {"id": "cat", "kind": "image", "look": {"image": "lofi-cat-1", "size": 184, "anchor": "bottom"},
     "at": {"x": 0.632, "y": 0.62, "depth": 0.6, "pin": "picture"},
     "behaviours": [{"type": "breathe", "amount": 1, "speed": 0.45}],
     "reactions": [{"on": "click", "do": "say", "text": "mrrp"}, {"on": "click", "do": "sound", "text": "Purr"}]},
    {"id": "zzz", "kind": "text",
     "look": {"text": "z z", "size": 18, "color": "#FFE6C2", "opacity": 0.7, "font": "rounded", "weight": "semibold"},
     "at": {"x": 0.572, "y": 0.565, "depth": 0.7, "pin": "picture"},
     "behaviours": [{"type": "float", "amount": 0.6, "speed": 0.35}]},
    {"id": "steam", "kind": "particles",
     "look": {"color": "#FFF4E6", "size": 9, "count": 10, "drift": "rise", "spread": 0.05, "opacity": 0.28},
     "at": {"x": 0.759, "y": 0.655, "pin": "picture"}},
    {"id": "light1", "kind": "circle", "look": {"color": "#FFD08A", "size": 20, "opacity": 0.5, "soft": true},
     "at": {"x": 0.512, "y": 0.039, "depth": 0.2, "pin": "picture"},
     "behaviours": [{"type": "blink", "amount": 0.6, "speed": 0.35}]},
    {"id": "light2", "kind": "circle", "look": {"color": "#FFD08A", "size": 20, "opacity": 0.5, "soft": true},
     "at": {"x": 0.598, "y": 0.055, "depth": 0.2, "pin": "picture"},
     "behaviours": [{"type": "blink", "amount": 0.6, "speed": 0.22}]},
    {"id": "light3", "kind": "circle", "look": {"color": "#FFD08A", "size": 20, "opacity": 0.5, "soft": true},
     "at": {"x": 0.666, "y": 0.034, "depth": 0.2, "pin": "picture"},
     "behaviours": [{"type": "blink", "amount": 0.6, "speed": 0.3}]},
    {"id": "mug", "kind": "circle", "look": {"color": "#000000", "size": 70, "opacity": 0},
     "at": {"x": 0.759, "y": 0.715, "depth": 0.7, "pin": "picture"},
     "reactions": [{"on": "click", "do": "say", "text": "still warm"}]},
    {"id": "lamp", "kind": "circle", "look": {"color": "#000000", "size": 100, "opacity": 0},
     "at": {"x": 0.824, "y": 0.356, "depth": 0.8, "pin": "picture"},
     "reactions": [{"on": "click", "do": "toggle", "target": "light"},
                   {"on": "click", "do": "toggle", "target": "lampOff"},
                   {"on": "click", "do": "sound", "text": "Tink"},
                   {"on": "key", "key": "l", "do": "toggle", "target": "light"},
                   {"on": "key", "key": "l", "do": "toggle", "target": "lampOff"}]}
  ]
})";

// Holds widgets and no props. The four share x 0.955 with trailing alignment, so they form one
// column along the right side, while dashboardGrid() starts the card's blocks at column 1.5 on the
// left. A widget moved or widened here has to be weighed against the spans there.
constexpr std::string_view dashboardSceneText = R"({
  "widgets": [
    {"kind": "time", "x": 0.955, "y": 0.07, "size": 1, "align": "trailing", "show": "both", "options": {"style": "date"}},
    {"kind": "time", "x": 0.955, "y": 0.27, "size": 1, "align": "trailing", "show": "both",
     "options": {"style": "world", "zones": ["America/New_York", "Asia/Tokyo"]}},
    {"kind": "day", "x": 0.955, "y": 0.52, "size": 1, "align": "trailing", "show": "both", "options": {"style": "ring"}},
    {"kind": "meetings", "x": 0.955, "y": 0.75, "size": 1, "align": "trailing", "show": "both"}
  ],
  "widgetStyle": {"card": "solid", "radius": 14, "opacity": 0.08, "accent": "accent"}
})";

// One row of the table in looks(), filled by position. Swapping two neighbouring fields of the
// same type, such as accent and accentText, still compiles but exchanges their values in the rows,
// so change the rows together with the order here.
struct Look {
    std::string id, name;
    ThemeLayout layout;
    std::string color1;
    double dim;
    // Nothing here keeps the second colour a default ThemeStyle has.
    std::optional<std::string> color2;
    std::string effect;
    FontChoice font, countdownFont;
    WeightChoice weight;
    double titleSize;
    std::string text, accent, accentText;
    ButtonShape shape;
    SecondaryLook secondary;
    double glow;
    EntranceStyle entrance;
    // The name of a ready-made swipe. With nothing here styleOf() leaves the default, which
    // terminal and dashboard keep, while nebula and inkwash get a swipe of their own in
    // designedStyle().
    std::optional<std::string> swipe;
    std::string sound;
};

// Makes a swipe that isn't one of the named ones. The parameters describe the frame of the content
// and the part of the mask in which the two callers differ; the rest is fixed here, so a change to
// a fixed value reaches both nebula and inkwash.
SwipeIn ownSwipe(const std::string& preset, double contentOpacity, double contentScale, double contentX,
                 SwipeMask::Kind mask, SwipeMask::Origin from, double softness, double lag)
{
    SwipeIn swipe;
    swipe.preset = preset;
    // The backdrop frame is put at full opacity and natural size, so only the content fades, grows
    // or shifts. Nebula's content, for example, has opacity 0.5 and scale 1.06 over an unchanged
    // backdrop.
    swipe.backdrop = SwipeFrame{};
    swipe.backdrop.opacity = 1;
    swipe.backdrop.scale = 1;
    swipe.content = SwipeFrame{};
    swipe.content.opacity = contentOpacity;
    swipe.content.scale = contentScale;
    swipe.content.x = contentX;
    swipe.mask.kind = mask;
    swipe.mask.edge = SwipeMask::Edge::Top;
    swipe.mask.from = from;
    swipe.mask.softness = softness;
    swipe.mask.count = 8;
    swipe.mask.vertical = false;
    swipe.curve = SwipeIn::Curve::EaseInOut;
    swipe.lag = lag;
    swipe.bounce = 0;
    return swipe;
}

// Places the six card parts in grid units, all from column 1.5 so that their left sides line up.
// The countdown is anchored by its bottom at row 4.5 and the title by its top at row 5, which
// keeps half a row between them however tall either one gets. The other rows leave room for the
// block above, so moving one part usually means moving those below it.
CardGrid dashboardGrid()
{
    CardGrid grid;
    auto block = [&](CardPart part, double col, double row, double span, GridAnchor anchor) {
        CardBlock b;
        b.part = part;
        b.col = col;
        b.row = row;
        b.span = span;
        b.anchor = anchor;
        // No alignment of its own for the block.
        b.align = std::nullopt;
        b.size = 1;
        grid.blocks.push_back(b);
    };
    block(CardPart::Countdown, 1.5, 4.5, 8, GridAnchor::BottomLeading);
    block(CardPart::Title, 1.5, 5, 13, GridAnchor::TopLeading);
    block(CardPart::Details, 1.5, 9, 13, GridAnchor::TopLeading);
    block(CardPart::Buttons, 1.5, 10.5, 13, GridAnchor::TopLeading);
    block(CardPart::StillOn, 1.5, 12.5, 12, GridAnchor::TopLeading);
    block(CardPart::Hints, 1.5, 15, 12, GridAnchor::BottomLeading);
    return grid;
}

// Copies a table row into a style. Fields the table doesn't have keep their ThemeStyle defaults,
// and the background is Solid for every row; designedStyle() changes that afterwards for the
// picture themes and the dashboard.
ThemeStyle styleOf(const Look& look)
{
    ThemeStyle s;
    s.layout = look.layout;
    s.background = BackgroundKind::Solid;
    s.color1 = look.color1;
    s.dim = look.dim;
    if (look.color2)
        s.color2 = *look.color2;
    s.effect = look.effect;
    s.font = look.font;
    s.countdownFont = look.countdownFont;
    s.weight = look.weight;
    s.titleSize = look.titleSize;
    s.text = look.text;
    s.accent = look.accent;
    s.accentText = look.accentText;
    s.shape = look.shape;
    s.secondary = look.secondary;
    s.glow = look.glow;
    s.entrance = look.entrance;
    // Looked up by name, so a name in the table has to be one that SwipeIn::named() knows.
    if (look.swipe)
        s.swipe = SwipeIn::named(*look.swipe);
    s.sound = look.sound;
    return s;
}

using F = FontChoice;
using W = WeightChoice;
using L = ThemeLayout;
using E = EntranceStyle;
using B = ButtonShape;
using S = SecondaryLook;

// The order of the rows is the order of designed(). The ids are more than labels: designedStyle()
// and dashboard() compare against them, so a renamed id loses its extras without any compile
// error.
const std::vector<Look>& looks()
{
    // The empty first colour of zen, space and lofi is a placeholder that designedStyle()
    // replaces; a new row with an empty colour needs the same treatment there.
    static const std::vector<Look> table = {
        {"aurora", "Aurora", L::Sky, "#050812", 0, {}, "aurora", F::Rounded, F::Rounded, W::Bold, 96,
         "#FFFFFF", "#73FFC7", "#000000", B::Pill, S::Soft, 1, E::Bloom, "curtain", "Bells"},
        {"synthwave", "Synthwave", L::Horizon, "#0D031F", 0, {}, "synthwave", F::Grotesk, F::Mono, W::Heavy, 92,
         "#FFFFFF", "#FF38AD", "#FFFFFF", B::Pill, S::Outline, 1, E::Drop, "blinds", "Neon arp"},
        {"paper", "Paper", L::Editorial, "#F5F0E3", 0, {}, "none", F::Instrument, F::Instrument, W::Regular, 104,
         "#211F1C", "#211F1C", "#F5F0E3", B::Pill, S::Soft, 0, E::Rise, "hinge", "Page bell"},
        {"terminal", "Terminal", L::Shell, "#030A05", 0, {}, "scanlines", F::Terminal, F::Terminal, W::Regular, 72,
         "#4DFF73", "#4DFF73", "#000000", B::Square, S::Outline, 1, E::Typewriter, {}, "Terminal"},
        {"zen", "Zen", L::Breath, "", 0.12, {}, "fog", F::Fraunces, F::Serif, W::Regular, 48,
         "#FFFFFF", "#EDE6D6", "#26262B", B::Pill, S::Ghost, 0, E::Drift, "focus", "Singing bowl"},
        {"space", "Deep Space", L::Mission, "", 0.2, {}, "starfield", F::Standard, F::Jetbrains, W::Light, 64,
         "#FFFFFF", "#B8C2FF", "#000000", B::Pill, S::Soft, 1, E::Drift, "iris", "Beacon"},
        {"lofi", "Lo-fi Rain", L::NowPlaying, "", 0.08, {}, "none", F::Rounded, F::Rounded, W::Bold, 44,
         "#FFFFFF", "#FFB86B", "#000000", B::Pill, S::Soft, 0, E::Rise, "drop", "Rhodes"},
        {"molten", "Molten", L::Poster, "#14081F", 0, "#4A1C7A", "liquid", F::Outfit, F::Rounded, W::Bold, 108,
         "#FFFFFF", "#FF7AB6", "#1A0716", B::Pill, S::Soft, 0.6, E::Bloom, "zoom", "Marimba"},
        {"silk", "Silk", L::Invitation, "#070B18", 0, "#1F2D55", "silk", F::Instrument, F::Serif, W::Regular, 64,
         "#FFFFFF", "#EAD9B5", "#141824", B::Pill, S::Ghost, 0, E::Drift, "curtain", "Harp"},
        {"nebula", "Nebula", L::Observatory, "#03030A", 0, "#3B1A70", "nebula", F::Grotesk, F::Rounded, W::Light, 52,
         "#FFFFFF", "#9FB4FF", "#000000", B::Pill, S::Outline, 1, E::Bloom, {}, "Shimmer"},
        {"inkwash", "Ink Wash", L::Scroll, "#F4F1EA", 0, "#1E2A4A", "ink", F::Fraunces, F::Serif, W::Medium, 76,
         "#1B1B1F", "#1E2A4A", "#F4F1EA", B::Rounded, S::Soft, 0, E::Drift, {}, "Chime"},
        {"dashboard", "Dashboard", L::Grid, "#0A1020", 0, "#1A2C52", "none", F::Grotesk, F::Jetbrains, W::Bold, 76,
         "#FFFFFF", "#7CC4FF", "#06101F", B::Rounded, S::Outline, 0.3, E::Rise, {}, "Marimba"},
    };
    return table;
}

// Starts from styleOf() and then overrides, so a value set here wins over the table's. The
// dashboard isn't complete after this call: its grid and widgets are added in dashboard().
ThemeStyle designedStyle(const Look& look)
{
    ThemeStyle s = styleOf(look);
    const std::string& id = look.id;
    // For these three the id is also the name of the bundled picture. ThemeStyle::sanitised()
    // keeps only those three names, so another picture theme has to be added there as well.
    if (id == "zen" || id == "space" || id == "lofi") {
        s.background = BackgroundKind::Image;
        // Puts the default colour back in place of the table's empty text.
        s.color1 = ThemeStyle{}.color1;
        s.bundledImage = id;
        // Lo-fi stays still, because its scene props are pinned to places in the picture; parallax
        // is turned off below too.
        s.drift = id != "lofi";
    }
    if (id == "terminal")
        s.cursor = true;
    if (id == "synthwave" || id == "terminal")
        s.crt = true;
    if (id == "paper")
        s.grain = true;
    if (id == "nebula") {
        s.uppercase = true;
        s.tracking = 6;
        // Replaces the default left by the empty swipe in the table row.
        s.swipe = ownSwipe("nebula", 0.5, 1.06, 0, SwipeMask::Kind::Iris, SwipeMask::Origin::Center, 0.6, 0.15);
    }
    if (id == "inkwash")
        s.swipe = ownSwipe("ink", 0.3, 1, -30, SwipeMask::Kind::Diagonal, SwipeMask::Origin::Cursor, 0.7, 0.2);
    // The lo-fi picture is built from layers, with a card placement and a scene of its own. The
    // scene's coordinates, such as the lamp at 0.824, 0.356, are fractions of this picture, so a
    // changed picture needs changed props.
    if (id == "lofi") {
        s.parallax = false;
        PictureLayer outside;
        outside.image = "lofi-outside";
        outside.motion = "drift";
        outside.amount = 0.4;
        outside.speed = 0.5;
        PictureLayer rain;
        rain.effect = "rain";
        PictureLayer room;
        room.image = "lofi-room";
        // The order matters: the view outside, then the rain, then the room, which puts the rain
        // between the other two. The rain layer has an effect and no image.
        s.layers = std::vector<PictureLayer>{outside, rain, room};
        CardPlacement placement;
        placement.col = 12;
        placement.row = 8;
        placement.anchor = GridAnchor::Center;
        placement.width = 18;
        placement.align = HAlign::Center;
        placement.scale = 1;
        placement.dx = -1;
        placement.dy = 0;
        placement.parts = {CardPart::Countdown, CardPart::Title, CardPart::Details,
                           CardPart::Buttons, CardPart::StillOn, CardPart::Hints};
        s.placement = placement;
        // Stays without a scene when the text doesn't decode; the rest of the theme is unaffected.
        s.scene = ThemePresets::lofiScene();
    }
    // Turns the Solid background from styleOf() into a gradient, from #0A1020 in the table row to
    // the second colour, at an angle of 160.
    if (id == "dashboard") {
        s.background = BackgroundKind::Gradient;
        s.color2 = "#1A2C52";
        s.angle = 160;
        s.vignette = 0.35;
        s.countdownAccent = true;
    }
    return s;
}

} // namespace

// Gives nothing both for text that isn't JSON and for JSON that doesn't describe a scene.
// Exceptions other than json::DecodeError still reach the caller.
std::optional<Scene> ThemePresets::sceneFromText(std::string_view text)
{
    json::Value value;
    if (!json::parse(text, value))
        return std::nullopt;
    try {
        return Scene::decode(value);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

const std::optional<Scene>& ThemePresets::lofiScene()
{
    // The outcome is kept either way, so a failed decode isn't tried again.
    static const std::optional<Scene> scene = sceneFromText(lofiSceneText);
    return scene;
}

// Finds the dashboard's row and completes it with the grid and the widget scene. It must not call
// designed(): that list calls this function while it is being built, and entering its initialiser
// a second time is undefined behaviour.
const ThemeStyle& ThemePresets::dashboard()
{
    static const ThemeStyle style = [] {
        for (const Look& look : looks())
            if (look.id == "dashboard") {
                ThemeStyle s = designedStyle(look);
                s.grid = dashboardGrid();
                s.scene = sceneFromText(dashboardSceneText);
                return s;
            }
        // Reached only if the table has no row with that id; the caller then gets a plain default
        // style.
        return ThemeStyle{};
    }();
    return style;
}

const std::vector<ThemePreset>& ThemePresets::designed()
{
    static const std::vector<ThemePreset> list = [] {
        std::vector<ThemePreset> presets;
        // The dashboard comes from dashboard() so that the list holds the same finished style,
        // with grid and widgets, that callers of dashboard() get.
        for (const Look& look : looks())
            presets.push_back({look.id, look.name, look.id == "dashboard" ? dashboard() : designedStyle(look)});
        return presets;
    }();
    return list;
}

// Each style names only what differs from a default ThemeStyle, so changing a default there
// changes these themes too. The ids "daylight", "midnight" and "dusk" are also the starting values
// of the time rules in ThemeRules; renaming one here would leave those rules pointing at no theme.
std::vector<ThemePreset> ThemePresets::makeMinimal(double dim)
{
    std::vector<ThemePreset> list;
    list.push_back({"midnight", "Midnight", ThemeStyle{}});

    ThemeStyle daylight;
    daylight.background = BackgroundKind::Solid;
    daylight.color1 = "#F3F2EE";
    daylight.dim = 0;
    daylight.text = "#1C1C1E";
    daylight.weight = WeightChoice::Semibold;
    daylight.accent = "#1C1C1E";
    daylight.accentText = "#FFFFFF";
    list.push_back({"daylight", "Daylight", daylight});

    ThemeStyle ink;
    ink.background = BackgroundKind::Solid;
    ink.color1 = "#0D0E11";
    ink.dim = 0;
    ink.text = "#F2F2F2";
    ink.countdownFont = FontChoice::Mono;
    ink.weight = WeightChoice::Medium;
    ink.accent = "#7C8CFF";
    ink.accentText = "#FFFFFF";
    ink.shape = ButtonShape::Rounded;
    ink.secondary = SecondaryLook::Outline;
    list.push_back({"ink", "Ink", ink});

    ThemeStyle dusk;
    dusk.background = BackgroundKind::Gradient;
    dusk.color1 = "#3A1F5C";
    dusk.color2 = "#0C1030";
    dusk.dim = 0;
    dusk.font = FontChoice::Rounded;
    dusk.accent = "#FFB36B";
    dusk.accentText = "#1A1020";
    dusk.glow = 0.5;
    list.push_back({"dusk", "Dusk", dusk});

    // The only entry that uses the parameter. No image path is set here, so the style says only
    // that the background is a picture.
    ThemeStyle custom;
    custom.background = BackgroundKind::Image;
    custom.dim = dim;
    list.push_back({"custom", "Your image", custom});
    return list;
}

// Returns shared ownership of a constant list: a caller can keep it while the dim changes, and
// repeated calls with the same dim needn't build five styles again.
std::shared_ptr<const std::vector<ThemePreset>> ThemePresets::minimal(double dim)
{
    static Memo<double, std::shared_ptr<const std::vector<ThemePreset>>> memo;
    return memo.value(dim, [](double d) { return std::make_shared<const std::vector<ThemePreset>>(makeMinimal(d)); });
}

} // namespace ovra
