/*
 * Builds the plain-text scene manual by joining three constant pieces of prose with two numbers
 * taken from SceneLimits. The pieces are cut exactly where a number belongs, so each cut falls
 * inside a sentence and the pieces only read correctly in the order in which they are joined. No
 * state is kept between calls, and nothing has to be set up first. Just the path length and the
 * widget count follow the constants; every other figure in the prose, such as 40 props or 400
 * particles, is typed by hand and has to be edited here when its limit changes.
 */
#include "scenes/SceneGuide.h"

#include "themes/SceneLimits.h"

#include <string_view>

namespace ovra::SceneGuide {

namespace {

// The guide in three literal parts around the two numbers that come from the sanitiser's limits.
constexpr std::string_view beforePathLimit = R"guide(A scene adds props (objects in front of the background), widgets (live information) and interactions to an Ovra
theme. Layers from back to front: the background or effect, the props, the widgets, the meeting card. The card is
always on top and stays clickable; props never block Join, and the Return and Escape keys are reserved for the
overlay. Send a scene with set_scene: {"theme": "<id>", "scene": {"props": [ … ], "widgets": [ … ]}}; both lists may
be empty, and "widgetStyle" styles every widget at once.

PROP
An annotated prop (every field is optional but id and kind):
{"id": "lamp",                 unique, up to 40 characters; reactions name props by it
 "kind": "symbol",             circle, rect, capsule, symbol, emoji, text, particles, image, ellipse or path
 "look": {
   "symbol": "lightbulb",      a symbol name as get_theme_format lists them, e.g. star.fill, moon, leaf, sparkles
   "text": "🐱",               emoji and text props: at most 80 characters
   "color": "#FFD27A",         "#RRGGBB" or a theme colour: accent, text, color1, color2, accentText
   "size": 64,                 points on a 1440 × 900 screen (4–600; pictures up to 2000; ellipse and path 1–3000)
   "aspect": 1,                width ÷ height, 0.05–20
   "stroke": 0,                ellipse and path: line width 0–40; 0 or absent = filled
   "d": "M-1 0 L1 0",          path props: SVG path data with the commands M L H V C S Q T A Z in a box from −1,−1
                               to 1,1, stretched to size × aspect by size; at most the first number; ≤ )guide";

// Opens with a space because the path limit is put directly before it: a limit of 4000 would read
// "≤ 4000 characters". It ends in "Up to " with a trailing space for the widget count. Everything
// between the delimiters is output, so line breaks and column alignment reach the reader, and a
// C++ comment placed inside would become part of the manual. The orbit example has to stay
// consistent when edited: ry 80 gives the line's size 2 × 80 = 160, rx 200 ÷ ry 80 gives its
// aspect 2.5, and both props carry rotation -15.
constexpr std::string_view beforeWidgetLimit = R"guide( characters
   "opacity": 1,               0–1
   "rotation": 0,              degrees, −360…360
   "glow": 0,                  0–1, a halo in the prop's colour
   "blur": 0,                  0–30 points
   "soft": false,              true: a cheap soft pool of light instead of a hard shape
   "image": "asset:cat-1",     a built-in picture (drawn cheaply as a sprite) or an "asset:" picture made with
                               upload_asset (an SVG is turned into a PNG)
   "frames": ["a", "b"],       a flip-book of pictures (up to 12), played by a "play" reaction, every N seconds
   "fps": 6, "every": 8,       or in a loop: fps 1–30, every 1–600 seconds, "loop": true
   "anchor": "center",         center or bottom (a picture standing on its foot)
   "blend": "normal",          normal, screen or multiply
   "font": "rounded",          text props: a font as listed by get_theme_format; "weight": regular … black
   "count": 60,                particles: how many (at most 400 in the whole scene)
   "drift": "rise",            particles: rise, fall, float, burst or rain (rain = fast thin streaks)
   "spread": 1,                particles: 0.05–1 of the screen
   "symbol": "sparkles"},      particles: a symbol drawn for each particle instead of a dot
 "at": {"x": 0.8, "y": 0.7,    fractions across and down, 0–1 (a little outside, −0.1…1.1, is allowed)
        "depth": 0.6,          far 0 … near 1: drawing order and how much the prop follows the cursor
        "pin": "picture"},     keeps the prop on the same spot of the background picture on any screen shape
 "behaviours": [ … ],          how it moves (below)
 "reactions": [ … ],           what it does when something happens (below)
 "hidden": false}              true: starts hidden (until a show or toggle)

BEHAVIOURS
Each behaviour is {"type": …, "amount": 1, "speed": 1}; amount and speed run from 0 to 5, 1 being gentle.
float bobs up and down · sway rocks side to side · spin turns round · pulse grows and shrinks · orbit circles its
spot · wander strolls about · followCursor drifts toward the pointer · fleeCursor keeps away from the pointer ·
physics falls, bounces and can be thrown · draggable can be picked up and moved · urgency shakes more as the
meeting nears · blink fades out and in now and then · breathe swells slowly · orbitPath travels an ellipse.
orbitPath: {"type": "orbitPath", "rx": 200, "ry": 80, "rotation": -15, "period": 30, "phase": 0.25}: rx and ry in
the points of size (scaled with the picture when pinned), rotation in degrees, period in seconds (negative goes the
other way), phase 0–1 where on the path it starts. It needs no script; amount and speed have no effect on it.

VECTOR SHAPES AND ORBITS
Ellipse and path props are drawn as vectors at full screen resolution, so thin lines stay sharp. To set a planet on
its orbit line on every screen shape, give line and planet the same "at", make the line's size 2 × ry, its aspect
rx ÷ ry and its rotation the orbit's rotation:
{"id": "orbit", "kind": "ellipse", "look": {"color": "text", "size": 160, "aspect": 2.5, "stroke": 1.5,
 "opacity": 0.4, "rotation": -15}, "at": {"x": 0.5, "y": 0.5, "depth": 0.3}}
{"id": "planet", "kind": "circle", "look": {"color": "accent", "size": 24}, "at": {"x": 0.5, "y": 0.5, "depth": 0.3},
 "behaviours": [{"type": "orbitPath", "rx": 200, "ry": 80, "rotation": -15, "period": 40}]}

REACTIONS
A reaction is {"on": trigger, "do": action, "target": "<prop id>", …}; without a target it acts on its own prop.
Triggers: click · hover · drag · key (with "key": "a") · countdown (with "seconds" before the start, negative after)
· start (when the overlay appears) · idle (with "seconds" without any input).
Actions: spring (a springy bounce) · burst (a sparkle burst) · launch (throws it up; needs physics) · hide · show ·
toggle · swapLook (switches to "look" and back on the next trigger) · sound (with "text": a sound name from
get_theme_format) · say (with "text": a speech bubble for about 3 s, at most 80 characters) · script (with "text":
the name of a handler of the scene script, called with the prop id) · play (plays a flip-book). "amount" (0–5)
scales spring, burst and launch.
{"on": "click", "do": "say", "text": "Meow!"}   {"on": "countdown", "seconds": 10, "do": "say", "text": "Ten!"}

WIDGETS
The application supplies the data; the scene chooses place and look, and people who receive a shared theme see
their own data. {"kind": "time", "x": 0.06, "y": 0.08, "align": "leading", "options": {"style": "clock"}}
x and y are screen fractions; the widget grows from that point by its alignment (leading, center, trailing).
Optional "w" and "h" give a box in points that the widget lays itself out for, clamped between each kind's smallest
and largest box (for example time from 150 × 64 to 900 × 500, board from 560 × 300 to 1400 × 1000). "size" from 0.6
to 1.6 is an older zoom, ignored once w and h are set. To align with the 24 × 16 layout grid use x = column / 24 and
y = row / 16. "card" is glass, solid or none; "show" is both, overlay or desktop.
Kinds, with their looks (options.style, the first being the default) and options:
- time: clock, date, world, month; "hours24", "zones" (time-zone ids for world), "label"
- meetings: next, list, countdown, prep
- day: bar, ring, free, focus; "start" and "end" hours of the workday
- board: full, tasks, notes; its content is read and written with list_tasks, add_task, list_notes and add_note,
  not through the scene; "list" names the task list
- music: bar, card, vinyl, compact; "source"
- text: "lines" (your own words) or "source" (a quote or a word of the day), "label"
- image: "image" (a built-in picture or an "asset:" picture), "photo", "link", "rotate"
- weather: the city of the Weather setting
- system: "metrics" (battery, cpu, memory, network)
- bluetooth: headphones, click one to switch to it
- reminders: today's reminders, "list"
- breathe: a slow breathing guide
Older kind names still load as their replacements: clock, date, worldClock, calendar (time); agenda, nextUp,
countdown (meetings); dayProgress, freeTime, focus (day); nowPlaying, spotify (music); battery (system).
Up to )guide";

// Starts with the full stop that closes the sentence holding the widget count, so nothing may be
// put before it. Several figures here also appear in the piece above and must be changed in both:
// the 400 particles of LIMITS are also named at "count", and the 80 characters of a speech bubble
// or text belong to the prop and reaction sections. The samples are meant to be imitated, so they
// should keep to the advice around them; their particle counts of 50 and 30, for example, stay
// under the 80 recommended in PERFORMANCE. The text ends with a line break after the last bracket.
constexpr std::string_view rest = R"guide(. Widgets are kept near the edges and moved off the meeting card.

WIDGET STYLE
"widgetStyle" on the scene styles every widget and "style" on one widget overrides it: "card" glass, solid or
none; "radius" 0–40; "opacity" 0–1; "font"; "accent" and "text" colours ("#RRGGBB" or a theme colour name).
A widget's own "card" overrides the style's.
"widgetStyle": {"card": "solid", "radius": 18, "opacity": 0.8, "font": "rounded", "accent": "accent", "text": "text"}

LIMITS
40 props, 400 particles, 30 physics props, 6 behaviours and 8 reactions per prop. Values out of range are clamped
and listed back to you; props that land on the buttons are nudged off. These are hard caps, not targets.

PERFORMANCE
The application must hold 75 or more frames a second, also on an entry-level laptop. Props are drawn on the CPU
every display frame (up to 120 a second) whether they move or not. Blur and glow are the dearest: at most 2–3 props
with them, glow at most 0.5, blur at most 10, never on particles (use a soft circle instead). Symbol, emoji and
text props are drawn afresh each frame: about 12 is fine, 40 is not. Ellipse and path outlines are cheap. Every
particle is drawn separately: aim for at most 80 in all, 40 if they are symbols. Physics on at most 8 props.
Widgets are cheap, but glass cards blur what is behind them: with many widgets prefer solid or none, at most 5
glass. A script's onTick runs 20 times a second and must stay under about 1 ms, setting only what changed.
Rule of thumb: at most 12 props, 80 particles and 3 glows or blurs with one background effect, lighter still with
a custom effect.

GOOD SCENES
Keep the middle clear: the title and buttons sit around x 0.25–0.75, y 0.3–0.65. Use 4–12 props, each with a
reason, and reward curiosity with click or hover reactions. Far props small and dim, near ones bigger. Use the
theme's colours. Check with preview_scene and a list of moments, e.g. [{"at": -90}, {"at": -20, "click": "cat"},
{"at": -5}, {"at": 3}] (seconds before the start are negative).

SCRIPTS
set_script adds plain JavaScript for logic the building blocks cannot express. It runs in a sandbox without
network, files, timers or document, in a language level of about ES2016: let, const, arrow functions, classes,
template strings, destructuring, ?. and ?? work; async functions, object spread, Object.fromEntries, flat, at and
Intl do not. Define the handlers you need as plain global functions:
- onStart(info): once, with info.props (the prop ids) and info.secondsLeft (seconds until the start);
- onTick(t, dt, info): 20 times a second; t is seconds since midnight UTC, dt the seconds since the last tick;
  info.secondsLeft, info.urgency from 0 to 1 (rising in the last minute), info.cursor {x, y} as fractions;
- info.meeting {title, startsIn, minutes, attendees, hasCallLink, calendar}, info.music {playing, title, artist,
  position, duration, progress, app}, info.weather {temperature, code, city, isDay} and info.battery {level,
  charging} are read-only, null when missing, and fetched only for scripts that mention them;
- onClick(propId or null, x, y), onHover(propId), onKey(k) with a lower-case character (Return and Escape never
  reach scripts); any other name is called by a "script" reaction with the prop id.
Commands of the global ovra: ovra.set(id, {x, y, visible, color, size, opacity, rotation, glow, text, symbol and the
other look fields}), ovra.show(id), ovra.hide(id), ovra.toggle(id), ovra.spring(id), ovra.burst(id),
ovra.launch(id, amount), ovra.say(id, text), ovra.sound(name), ovra.store.get(key) and ovra.store.set(key, value)
(at most 4 KB in all, kept on this computer), and ovra.shader(index, value, seconds), which eases slot 0–7 of the
custom effect's parameters over that many seconds, 0 meaning at once. Up to 200 commands count per call.
Limits: 24,000 characters; every call must finish in about 30 ms; a call that hangs switches the script off for
that meeting while the props keep their behaviours. The application dry-runs a script before saving it and
reports any error.

SCRIPT EXAMPLE
Catch the star: a star that jumps away when caught, a score, a best score kept in the store, and the star gone
once the meeting has started.
{"props": [
 {"id": "star", "kind": "symbol", "look": {"symbol": "star.fill", "color": "accent", "size": 44, "glow": 0.3},
  "at": {"x": 0.85, "y": 0.25, "depth": 0.7}, "behaviours": [{"type": "pulse", "amount": 0.5}]},
 {"id": "score", "kind": "text", "look": {"text": "Catch the star!", "color": "text", "size": 20, "opacity": 0.8},
  "at": {"x": 0.85, "y": 0.12, "depth": 0.7}}
]}
set_script source:
  var caught = 0;
  var best = ovra.store.get("best") || 0;
  function onClick(id, x, y) {
    if (id !== "star") return;
    caught += 1;
    if (caught > best) { best = caught; ovra.store.set("best", best); }
    ovra.burst("star");
    ovra.set("star", {x: 0.7 + Math.random() * 0.25, y: 0.15 + Math.random() * 0.6});
    ovra.set("score", {text: "Caught " + caught + " · best " + best});
  }
  function onTick(t, dt, info) {
    if (info.secondsLeft !== undefined && info.secondsLeft < 0) ovra.hide("star");
  }

EXAMPLE 1
A cosy desk: a lamp whose glow switches on and off, a cat that follows the pointer and talks, a swaying plant and
two widgets.
{"props": [
 {"id": "glow", "kind": "circle", "look": {"color": "#FFD27A", "size": 260, "opacity": 0.35, "soft": true},
  "at": {"x": 0.12, "y": 0.72, "depth": 0.2}},
 {"id": "lamp", "kind": "symbol", "look": {"symbol": "lightbulb", "color": "#FFD27A", "size": 56},
  "at": {"x": 0.12, "y": 0.72, "depth": 0.5},
  "reactions": [{"on": "click", "do": "toggle", "target": "glow"}, {"on": "click", "do": "sound", "text": "Tink"}]},
 {"id": "cat", "kind": "emoji", "look": {"text": "🐱", "size": 64}, "at": {"x": 0.85, "y": 0.8, "depth": 0.8},
  "behaviours": [{"type": "followCursor", "amount": 0.4}, {"type": "breathe"}],
  "reactions": [{"on": "click", "do": "say", "text": "Meow! Ready for the meeting?"},
                {"on": "countdown", "seconds": 30, "do": "say", "text": "Thirty seconds!"}]},
 {"id": "plant", "kind": "symbol", "look": {"symbol": "leaf", "color": "#7BC47F", "size": 72},
  "at": {"x": 0.93, "y": 0.6, "depth": 0.4}, "behaviours": [{"type": "sway", "amount": 0.6, "speed": 0.5}]}
],
 "widgets": [{"kind": "time", "x": 0.06, "y": 0.08, "options": {"style": "clock"}},
             {"kind": "weather", "x": 0.94, "y": 0.08, "align": "trailing", "card": "solid"}]}

EXAMPLE 2
An aquarium: bubbles rising, fish that wander and flee the pointer, a pebble with physics.
{"props": [
 {"id": "bubbles", "kind": "particles", "look": {"color": "#BFE8FF", "size": 6, "count": 50, "drift": "rise",
  "spread": 0.9, "opacity": 0.6}, "at": {"x": 0.5, "y": 0.9, "depth": 0.3}},
 {"id": "fish", "kind": "emoji", "look": {"text": "🐠", "size": 48}, "at": {"x": 0.2, "y": 0.5, "depth": 0.6},
  "behaviours": [{"type": "wander", "amount": 1.5}, {"type": "fleeCursor"}],
  "reactions": [{"on": "click", "do": "spring"}]},
 {"id": "fish2", "kind": "emoji", "look": {"text": "🐟", "size": 36}, "at": {"x": 0.8, "y": 0.35, "depth": 0.4},
  "behaviours": [{"type": "wander"}, {"type": "fleeCursor", "amount": 2}]},
 {"id": "pebble", "kind": "circle", "look": {"color": "#8A8F98", "size": 28}, "at": {"x": 0.7, "y": 0.85, "depth": 0.7},
  "behaviours": [{"type": "physics"}, {"type": "draggable"}],
  "reactions": [{"on": "click", "do": "launch", "amount": 2}]}
]}

EXAMPLE 3
A launch pad: a rocket that shakes as the start nears, a countdown bubble ten seconds before it, a burst at the
start and stars around.
{"props": [
 {"id": "stars", "kind": "particles", "look": {"symbol": "sparkles", "color": "text", "size": 10, "count": 30,
  "drift": "float", "opacity": 0.7}, "at": {"x": 0.5, "y": 0.3, "depth": 0.1}},
 {"id": "rocket", "kind": "emoji", "look": {"text": "🚀", "size": 72, "rotation": -45},
  "at": {"x": 0.88, "y": 0.75, "depth": 0.8},
  "behaviours": [{"type": "urgency", "amount": 2}],
  "reactions": [{"on": "countdown", "seconds": 10, "do": "say", "text": "T minus ten…"},
                {"on": "countdown", "seconds": 0, "do": "burst", "amount": 3},
                {"on": "click", "do": "spring"}]},
 {"id": "pad", "kind": "capsule", "look": {"color": "color1", "size": 120, "aspect": 4, "opacity": 0.8},
  "at": {"x": 0.88, "y": 0.86, "depth": 0.7}}
]}
)guide";

} // namespace

// Returns a newly built string on each call, owned by the caller; nothing is cached, so a caller
// that needs the manual often may want to keep its copy. The text is UTF-8 with emoji and signs
// such as "≤" and "·", so cutting it at an arbitrary byte position can split a character.
std::string text()
{
    // The pieces are string views, which += appends directly, without a temporary string for each.
    // No separator is added anywhere below: the spaces and punctuation around both numbers must
    // already stand at the ends of the pieces.
    std::string out;
    // Makes room for the whole text at once, so that appending the long pieces doesn't reallocate
    // and copy what is already there. The 16 extra bytes are for the digits of both numbers: 4000
    // and 24, say, would take six. It is only an estimate and no cap, since the string grows by
    // itself if the numbers are longer. size() counts bytes rather than characters, which is also
    // what reserve expects.
    out.reserve(beforePathLimit.size() + beforeWidgetLimit.size() + rest.size() + 16);
    out += beforePathLimit;
    // Taken from the constant rather than typed into the prose, so the manual can't promise a path
    // length that differs from SceneLimits. The digits come out plain, without grouping: 4000 and
    // not 4,000, unlike the hand-typed "24,000 characters" in the script section.
    out += std::to_string(SceneLimits::pathCharacters);
    out += beforeWidgetLimit;
    // Lands between "Up to " and the full stop that opens the last piece, so a limit of 24 would
    // read "Up to 24. Widgets are kept near the edges". Swapping this number with the path limit
    // would still compile and give a fluent but false manual.
    out += std::to_string(SceneLimits::widgets);
    out += rest;
    // Returning the local by name lets the compiler build it in the caller's place or move it, so
    // the long text isn't copied.
    return out;
}

} // namespace ovra::SceneGuide
