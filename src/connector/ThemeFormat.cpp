// The theme format guide: fixed prose around value lists generated from the theme record's value sets,
// so a value added to a set shows up here without more work.
#include "connector/OvraConnector.h"

#include "themes/CardGrid.h"
#include "themes/FontNames.h"
#include "themes/OverlaySounds.h"
#include "themes/SwipeIn.h"
#include "themes/ThemeEnums.h"

#include <span>

namespace ovra::OvraConnector {

namespace {

// Lists the raw values of an enum as alternatives, so values a, b and c come out as "a | b | c".
// The order is that of rawValues<E>(); a single value gets no bar, and an empty set gives an empty
// string. E needs a value set that rawValues() knows, which holds for nested enums such as
// SwipeIn::Curve too.
template <class E>
std::string bars()
{
    std::string out;
    for (std::string_view value : rawValues<E>()) {
        // Testing the text built so far puts a separator before each value except the first, so
        // none is left at the end. It counts on the first value not being empty. The other list
        // builders here work the same way.
        if (!out.empty())
            out += " | ";
        out += value;
    }
    return out;
}

// Lists each font as its raw value with the display name in brackets after it. The raw value comes
// first because that is what a theme's font setting holds; the display name just helps the reader
// to recognise the font.
std::string fonts()
{
    std::string out;
    for (std::string_view value : rawValues<FontChoice>()) {
        if (!out.empty())
            out += ", ";
        out += value;
        // Added in pieces because a std::string_view can be appended with += but not joined to a
        // string with + in the usual standard library.
        out += " (";
        // The result is dereferenced without a test. That holds because `value` comes from
        // rawValues<FontChoice>(), so fromRawValue() has to recognise each value that list gives;
        // a value known to one and not to the other would be undefined behaviour here.
        out += fontDisplayName(*fromRawValue<FontChoice>(value));
        out += ")";
    }
    return out;
}

// "none" is written by hand in front of the generated values, as the choice of having no effect.
// It must therefore stay out of AnimatedKind's own values, or the guide would list it twice.
std::string effects() { return "none | " + bars<AnimatedKind>(); }

// Gives the ids of the swipe presets, the names that can be passed in place of a swipe object.
// They are joined with commas instead of bars because themeFormat() sets them into the middle of a
// sentence.
std::string presets()
{
    std::string out;
    for (const auto& preset : SwipeIn::presets()) {
        if (!out.empty())
            out += ", ";
        out += preset.id;
    }
    return out;
}

// Joins two lists of sound names into one row of alternatives, the chimes first and the system
// sounds after them. A name found in both would appear twice, since nothing is filtered.
std::string sounds()
{
    std::string out;
    // Loops over pointers so that neither list is copied. Taking the addresses requires both
    // functions to return references to lists of the same type that outlive the loop.
    for (const auto* list : {&OverlaySounds::chimes(), &OverlaySounds::system()})
        for (const std::string& name : *list) {
            // One string is shared by both lists, so the bar between the last chime and the first
            // system sound comes from this same test. If there are no chimes, the row still starts
            // without a bar.
            if (!out.empty())
                out += " | ";
            out += name;
        }
    return out;
}

} // namespace

// Returns the whole guide as one text, put together anew at each call, so the generated lists
// reflect what the value sets and sound lists hold at that moment. It takes no theme and changes
// nothing.
std::string themeFormat()
{
    // Each element is one line of the guide, and "" is a blank one. The commas matter: without
    // one, two neighbouring literals merge into a single line and the compiler accepts it. Just
    // the lists from the helpers above follow the code. Ranges, defaults, the notes on each effect
    // or layout and the limit of 12 blocks are written by hand, so a new effect appears in the
    // list by itself but still needs its description here. Dashes, arrows and other signs outside
    // ASCII need the file to stay UTF-8.
    const std::string lines[] = {
        "Theme settings. Colours are \"#RRGGBB\". Numbers outside a range are clamped.",
        "",
        "BACKGROUND",
        "background: " + bars<BackgroundKind>() + " — blur = frosted blur of the user's screen; solid = color1; gradient = color1 → color2; image = a picture",
        "color1, color2: background colours (also the two colours shader effects paint with)",
        "angle: 0–360, gradient direction in degrees (180 = top to bottom)",
        "dim: 0–0.9, darkens the background",
        "tint: colour washed over the background; tintAmount: 0–0.8",
        "vignette: 0–1, darker edges",
        "grain: true/false, paper texture",
        "crt: true/false, old-monitor scan lines over everything",
        "effect: " + effects(),
        "  aurora = soft moving colour blobs, translucent (shader); starfield = twinkling stars, translucent (shader);",
        "  scanlines = green CRT lines; rain = rain and bokeh, translucent (shader);",
        "  synthwave = retro sun and neon grid (shader); fog = drifting fog, translucent (shader); liquid = molten swirling colour (shader);",
        "  silk = flowing bands of light (shader); nebula = gas clouds and stars, translucent (shader); ink = ink blooming in water (shader)",
        "bundledImage: zen | space | lofi (with background = image): misty mountains, deep space, rainy city window",
        "drift: true/false, slow pan and zoom of the picture",
        "parallax: true/false, the picture, props (by depth) and shader light shift a little with the pointer;",
        "  false keeps everything still, and lets props line up with things painted in the picture",
        "cursorLight: true/false, the soft accent-coloured light shader effects (built-in and custom) draw around the",
        "  pointer; turn it off for near-black art, where it leaves a faint haze",
        "layers: a layered background drawn instead of the single picture, back to front (up to 6), e.g.",
        "  [ { \"image\": \"lofi-outside\" }, { \"effect\": \"rain\" }, { \"image\": \"lofi-room\" } ]",
        "  image = a bundled picture (see-through PNGs let layers behind show: a room's window shows the rain",
        "  outside while the room stays dry), or \"asset:<id>\" from upload_asset; effect = any effect above, drawn between the pictures around it.",
        "  { \"effect\": \"custom\" } puts the theme's custom effect (set_custom_effect) in that slot, so pictures after it draw over",
        "  it (e.g. a screen-blended starfield picture on top of a custom nebula); without it the custom effect covers every layer.",
        "  Optional per layer: opacity 0–1, blend normal | screen | multiply, motion pulse | float | drift with",
        "  amount and speed 0–5. All pictures share one stage (same size, cropped to fill together).",
        "  Bundled pictures: lofi-outside (rainy city at night), lofi-room (a cosy room with a see-through window),",
        "  lofi-light (the room's lamp light), and for image props: lofi-cat-1…4 (sleeping cat frames; 4 is awake).",
        "",
        "TEXT",
        "text: title and text colour",
        "font, countdownFont: " + fonts(),
        "weight: " + bars<WeightChoice>() + " — title weight",
        "titleSize: 36–110 (points on a 1440×900 screen)",
        "uppercase: true/false; tracking: -3–12 letter spacing; leading: true = left-aligned, false = centred",
        "cursor: true/false, blinking cursor after the title",
        "",
        "BUTTONS",
        "accent: Join button colour (also highlights); accentText: text on Join — must contrast with accent",
        "shape: " + bars<ButtonShape>() + "; secondary: " + bars<SecondaryLook>() + " (Snooze/Dismiss look)",
        "buttonSize: 0.6–1.4; glow: 0–1 glow around title, buttons and ring; countdownAccent: countdown in accent colour",
        "",
        "MENUS",
        "menus: " + bars<MenuSurface>() + " — how the menu's pickers, menus and popovers are drawn: solid is an opaque plate",
        "  tinted by the theme (default, clearest over busy effects); glass is frosted and shows the background through",
        "",
        "CARD (panel behind the text)",
        "card: " + bars<CardLook>() + "; cardColor; cardOpacity: 0–1; cardRadius: 0–60",
        "",
        "LAYOUT",
        "layout: " + bars<ThemeLayout>() + " — how the meeting is composed. classic is the centred stack; grid is free-form",
        "  (see grid below); the others are the designed themes' own (shell = Terminal, editorial = Paper, horizon = Synthwave,",
        "  sky = Aurora, breath = Zen, mission = Deep Space, nowPlaying = Lo-fi Rain, poster = Molten, invitation = Silk,",
        "  observatory = Nebula, scroll = Ink Wash). They work with any colours and background; each reacts to the countdown",
        "  in its own way. Some draw big text of their own over the background: observatory a giant countdown across the",
        "  middle, poster a huge title. With a detailed custom effect, choose a layout whose text leaves the art room",
        "  (classic, with placement, is the most flexible). preview_theme with effect_only outlines exactly where the text sits.",
        "",
        "THE GRID: positions are points on a 24 × 16 grid over the screen (60 pt cells on 1440×900): col 0 is the left edge,",
        "  24 the right, row 0 the top, 16 the bottom, 12/8 the centre. Halves are fine. Anchors say which point of a block",
        "  sits on its grid point: " + bars<GridAnchor>() + ". Blocks are always kept on screen.",
        "",
        "placement (optional object) — where the card sits and what it shows. Leave it out for the layout's own design.",
        "  { \"col\": 12, \"row\": 8, \"anchor\": \"center\", \"width\": 18, \"align\": \"center\", \"scale\": 1, \"dx\": 0, \"dy\": 0,",
        "    \"parts\": [\"countdown\", \"title\", \"details\", \"buttons\", \"stillOn\", \"hints\"] }",
        "  col, row, anchor: where the Classic card sits. width: 6–24 columns (Classic). align: " + bars<HAlign>() + " (Classic).",
        "  scale: 0.7–1.3, any layout. dx, dy: −8–8 columns/rows, nudges a designed layout from where it normally sits.",
        "  parts: the parts shown, in order (" + bars<CardPart>() + "); leave one out to hide it, in any layout. title and",
        "  buttons are always shown so Join can't be lost. Example, a card in the lower left:",
        "  \"placement\": { \"col\": 1.5, \"row\": 14.5, \"anchor\": \"bottomLeading\", \"width\": 14, \"align\": \"leading\" }",
        "",
        "grid (optional object, with layout = grid) — each part as its own block:",
        "  { \"blocks\": [ { \"part\": \"title\", \"col\": 2, \"row\": 6, \"span\": 14, \"anchor\": \"leading\", \"align\": \"leading\", \"size\": 1.2 }, ... ] }",
        "  part: one of the parts above (each at most once, up to " + std::to_string(12) + " blocks; missing title or buttons are added back).",
        "  span: width in columns (2–24). size: 0.6–2 scale. align: optional, follows the anchor if left out.",
        "  Leave grid out to start from Classic's arrangement. The card panel (card) isn't drawn in the grid layout.",
        "",
        "SCENES AND EFFECTS",
        "Props, widgets (time, meetings, your day, music, notes and quotes, reminders, Bluetooth, system stats and more) and interactions are set with",
        "  set_scene (read get_scene_guide). A background shader of your own is set with set_custom_effect (read get_effect_guide).",
        "",
        "MOTION & SOUND",
        "entrance: " + bars<EntranceStyle>() + " — how the overlay arrives (typewriter types the title out)",
        "swipe — how the menu comes in on a three-finger swipe down (it follows the fingers, plays backwards on the way",
        "  out, and also plays when the menu opens from the keyboard). A preset name — " + presets(),
        "  — or an object; leave it out (or null) for the classic slide. Check it with preview_swipe.",
        "  { \"backdrop\": FRAME, \"content\": FRAME, \"mask\": MASK, \"curve\": " + bars<SwipeIn::Curve>() + ", \"lag\": 0–0.5, \"bounce\": 0–0.4 }",
        "  FRAME is how that layer looks before it has come in (it goes to normal as it arrives): backdrop is the whole screen,",
        "    content the menu on top of it. { \"opacity\": 0–1, \"scale\": 0.6–1.4, \"x\", \"y\": −400–400 points (y down),",
        "    \"rotateX\", \"rotateY\": −40–40°, \"rotate\": −20–20°, \"blur\": 0–24, \"pivot\": " + bars<SwipeFrame::Pivot>() + " }",
        "  MASK is which part of the screen shows as it comes in: { \"kind\": " + bars<SwipeMask::Kind>() + ",",
        "    \"edge\": " + bars<SwipeMask::Edge>() + " (wipe), \"from\": " + bars<SwipeMask::Origin>() + " (iris; cursor = where the pointer is),",
        "    \"softness\": 0–1, \"count\": 2–16 and \"vertical\": true/false (blinds) }",
        "  curve maps finger travel to motion (opacity always eases out). lag: the menu trails the backdrop. bounce: it springs",
        "    past its place when let go. Blur makes the whole screen filtered during the swipe: keep it under 12.",
        "  Example, a hinged panel: { \"backdrop\": { \"opacity\": 0 }, \"content\": { \"opacity\": 0, \"rotateX\": 32, \"pivot\": \"top\" }, \"bounce\": 0.2 }",
        "reactive: true/false — glow and motion build up in the last minute, light sweeps across at the start",
        "sound: " + sounds() + " — plays if the user picked \"Theme's sound\"",
        "hints: true/false — keyboard hints under the buttons",
        "",
        "Tips: keep strong contrast between text and the background; light backgrounds need dark text.",
        "Shader effects (liquid, silk, nebula, ink) look best with background = solid and two related colours in color1/color2.",
    };
    // Joined with line breaks between the lines, so the guide doesn't end in one. Three elements
    // "A", "" and "B" give A, an empty line and B.
    std::string guide;
    // The bound comes from the array itself, so lines can be added or removed above without a
    // count to keep in step.
    for (size_t i = 0; i < std::size(lines); ++i) {
        // Goes by the index and not by whether `guide` is empty, unlike the list builders above:
        // blank elements are wanted here, and one at the very start would otherwise lose its line
        // break.
        if (i > 0)
            guide += '\n';
        guide += lines[i];
    }
    return guide;
}

} // namespace ovra::OvraConnector
