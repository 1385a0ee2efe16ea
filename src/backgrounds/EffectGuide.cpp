// The guide the assistant reads before writing a custom effect: the contract the checks and the
// renderer hold an effect to, in their numbers, and three examples that pass the check.
#include "backgrounds/EffectChecks.h"

namespace ovra {

// Returns one shared string, built at the first call, so later calls cost nothing and the
// reference stays good until the process ends. Nothing ties its figures to the code: the 16,000
// characters, the literal count of 64 and the 512 nested steps are enforced in EffectLint.cpp by
// `maxCharacters`, `countedCondition` and `maxWork`, and the range of -64 to 64 for state by a
// clamp in the shader epilogue there. Change both sides together, or the assistant will write
// effects that the lint refuses.
const std::string& CustomEffects::guide()
{
    // A raw string, so quotes, backslashes and line breaks reach the reader as they stand, and a
    // note added inside it becomes part of the guide. It ends only at a closing parenthesis
    // followed by the word guide and a quote. The inputs it lists mirror the shader prelude and
    // epilogue in EffectLint.cpp: `p` spans half the aspect ratio to each side, so a 1.6:1 screen
    // gives -0.8 to 0.8, and `fbm` costs 20 hashes because its 5 octaves each call `noise`, which
    // hashes 4 corners.
    static const std::string text = R"guide(A custom effect is the theme's living background: a small Metal-like shader function that Ovra runs for every pixel, every frame, behind the meeting card. Aim for one clear idea with real light and shadow and motion you can see within a few seconds; a quiet gradient is a waste of the budget, and so is noise that says nothing.

THE FUNCTIONS
float4 effect(float2 uv, float2 p, float t, constant U &u) is required.
float4 display(float2 uv, float2 p, float t, constant U &u) is optional (see FEEDBACK).
Both return premultiplied RGBA: colour times alpha, and alpha 1 for a full background.
Helper functions may come before them; a helper that reads the inputs takes u as "constant U &u".
Structs, arrays, float2/float3/float4, int and bool work as in Metal; so do the usual
maths functions (sin, cos, exp, pow, mix, smoothstep, clamp, saturate, fract, length, dot, normalize).

Inputs
- uv: 0…1 across the screen, (0,0) top left.
- p: centred and aspect-corrected: x about -0.8…0.8, y -0.5…0.5 (y grows downwards). It is shifted
  slightly against the cursor for depth. 0.01 in p is about 1% of the screen's height.
- t: seconds. It runs faster in the minute before the meeting, so motion builds up.
- u.dt: seconds since the last frame (use it for decay and integration).
- u.c1, u.c2, u.accent: the theme's colours (float4, use .rgb).
- u.urgency: 0, rising to 1 over the last minute before the start.
- u.pad: seconds since the meeting started, -1 before it (for a moment at the start).
- u.mouse: the cursor in uv. u.res: the render size in pixels.
- u.click: .xy where the last click was (uv), .z seconds since it, .w 1 if there was one.
- u.params0, u.params1: 8 numbers (float4 each). They start at the effect's params, and a theme's
  script changes them with ovra.shader(index, value, seconds), eased over those seconds.
- u.music: .x 1 while music plays, .y progress 0…1, .z seconds into the track, .w its length.
- u.prev(uv): this effect's own output last frame (see FEEDBACK).
- u.img(i, uv), u.imgTiled(i, uv): picture i (0…3), clamped or repeating (see PICTURES).
- hash(p) (0…1), noise(p) (smooth value noise, 0…1) and fbm(p) (5 octaves of noise, 0…1).

FEEDBACK: STATE THAT CARRIES OVER BETWEEN FRAMES
Calling u.prev(uv) anywhere turns feedback on: Ovra keeps the effect's output between frames, in
float precision and at the render size, and hands it back as u.prev.
- Decay with dt, never per frame: last * (1.0 - 1.5 * u.dt) fades the same at 60 and 120 Hz.
- Advect by sampling upstream: u.prev(uv - velocity * u.dt) moves what was there along the flow.
- With display(), effect() writes only state and display() draws the picture from it. State values
  may then be anything from -64 to 64 per channel (height fields, velocities, ages), and display()
  reads them with u.prev(uv) too.
- Stills and previews run the effect for 3 seconds first, so trails and ink have settled.

LIGHT: HDR AND BLOOM
- hdr true: values above 1 are kept and rolled off with a filmic curve, so hot cores burn toward
  white instead of clipping. Return light, not paint.
- bloom 0–1: Ovra's own pass blurs the bright parts over several scales (0.4–0.8 suits glowing
  bodies). With hdr only light above 1 blooms; without it, values above about 0.6.
- The output is dithered, so slow gradients don't band.

PICTURES
Up to 4 uploaded pictures ("asset:<id>" from upload_asset, in the effect's images) are read with
u.img(i, uv) (clamped at the edges) or u.imgTiled(i, uv) (repeating). They come back straight (not
premultiplied): multiply by alpha yourself when you mix them in.

CRAFT: WHAT SEPARATES BEAUTIFUL FROM MUDDY
- Value range: keep real darks and real highlights. A picture that is all mid-grey or all near
  black reads as murky; one bright focal point against calm surroundings reads as designed.
- Size: the effect renders at a quarter to half of the screen's pixels. Nothing finer than about
  0.01 in p survives; heroes (a planet, a moon, a lantern) take 3–10% of the screen.
- renderScale up to 1 buys sharp detail, but only while the GPU has room: Ovra starts at 0.5 and
  falls back so 75 fps always holds.
- Motion: 0.02–0.2 in p per second is calm; slower than 0.005 looks frozen; faster than 1 looks
  like a glitch. Layers moving at different speeds give depth.
- Lighting: light from one side, soft shadows, a rim on round things, a glow that falls off with
  distance (exp(-d * k)) rather than a hard disc.
- Depth: far things smaller, dimmer, bluer and slower; near things larger and sharper.
- Colour: build from u.c1, u.c2 and u.accent so the theme's colours hold; one accent, used sparely.
- Composition: the meeting text sits in the middle third (see get_theme_format's layouts); keep it
  calm there and put the focal point elsewhere.
- Response: answer clicks (u.click), build with u.urgency, and mark the start (u.pad).

RULES (checked before it runs)
- No #include or #define, no textures or samplers of its own, no device or threadgroup memory, no
  atomics, no pointers and no & except the u parameter.
- No while loops. for loops only in the form for (int i = 0; i < N; i++) with a literal N ≤ 64;
  nested loops at most 512 steps in all.
- At most 16,000 characters.
- A 480×300 test frame must take under 0.6 ms of GPU on this computer.
- Not one flat colour: the check renders frames and refuses a blank or constant picture.
- The cursor light and an urgency lift are added on top, unless the theme's cursorLight is false.
When a check fails, the error names the line and column ("effect:LINE:COL: error: …"): fix exactly
that and call set_custom_effect again.

PERFORMANCE: A REAL BUDGET, NOT A REASON TO BE TIMID
- About 2 ms of GPU a frame, at refresh rates up to 120 Hz.
- Measured costs of built-in effects: Silk and Nebula about 1.2 ms, an orbit with feedback about
  1.0 ms, the heaviest built-in about 2.8 ms.
- The test frame: 0.1–0.4 ms is comfortable, 0.4–0.6 ms allowed.
- noise costs about 4 hashes and fbm about 20 (5 octaves); loops multiply what is inside them.
- Feedback, display(), bloom and HDR each cost about one extra full-screen fill.
- Animate from t and dt, never from frame counts.

EXAMPLE 1: a small solar system with comet trails (feedback + hdr + bloom 0.7)
float4 effect(float2 uv, float2 p, float t, constant U &u) {
    float3 col = u.prev(uv).rgb * (1.0 - 1.2 * u.dt);
    float2 comet = float2(cos(t * 0.7), sin(t * 0.7) * 0.45) * 0.55;
    col += float3(2.0, 1.6, 1.2) * exp(-length(p - comet) * 90.0) * u.dt * 20.0;
    float2 c = float2(cos(t * 0.4), sin(t * 0.4) * 0.4) * 0.3;
    float d = length(p - c);
    float3 planet = u.accent.rgb * (smoothstep(0.03, 0.024, d) * (0.5 + 8.0 * (c.y - p.y)) + 0.4 * exp(-d * 30.0));
    float3 sun = float3(3.0, 2.6, 2.0) * exp(-length(p) * 14.0);
    float3 sky = mix(u.c2.rgb * 0.15, u.c1.rgb * 0.35, uv.y);
    return float4(max(sky + sun + planet, min(col, float3(6.0))), 1.0);
}

EXAMPLE 2: Silk, a built-in (stateless; fabric catching light, a ripple at the start)
float goEnv(float decay, constant U &u) {
    return u.pad >= 0.0 ? exp(-u.pad * decay) * min(1.0, u.pad * 8.0) : 0.0;
}
float4 effect(float2 uv, float2 p, float t, constant U &u) {
    float2 w = p;
    float kx = 3.5 * (p.x - (-1.2 + 1.5 * u.pad));
    w.y += 0.09 * exp(-kx * kx) * goEnv(0.6, u) * sin(24.0 * p.x - 10.0 * u.pad);
    w.y += 0.18 * sin(1.7 * w.x + 0.25 * t) + 0.12 * fbm(1.8 * w + 0.06 * t);
    float b = sin(8.0 * w.y + 5.0 * fbm(1.4 * w + 0.07 * t) - 0.2 * t);
    float sheen = pow(0.5 + 0.5 * b, 5.0);
    float3 base = mix(u.c2.rgb, u.c1.rgb, smoothstep(0.0, 1.0, uv.y));
    float3 col = base + u.accent.rgb * sheen * (0.28 + 0.25 * u.urgency) + u.c2.rgb * 0.25 * (0.5 + 0.5 * b);
    return float4(col, 1.0);
}

EXAMPLE 3: ink that drifts and spreads where you click (feedback and advection; the picture is its own state)
float4 effect(float2 uv, float2 p, float t, constant U &u) {
    float3 paper = mix(u.c1.rgb, u.c2.rgb, uv.y * 0.6);
    float a = 3.0 * sin(p.x * 3.0 + t * 0.1) + 2.0 * cos(p.y * 4.0 - t * 0.07);
    float3 col = mix(u.prev(uv - float2(cos(a), sin(a)) * 0.04 * u.dt).rgb, paper, saturate(0.2 * u.dt));
    float2 drop = float2(0.5 + 0.3 * sin(t * 0.4), 0.5 + 0.2 * cos(t * 0.3));
    float ink = u.dt * 3.0 * exp(-length((uv - drop) * float2(1.6, 1.0)) * 40.0);
    if (u.click.w > 0.5 && u.click.z < 1.0) {
        ink += u.dt * 8.0 * exp(-length((uv - u.click.xy) * float2(1.6, 1.0)) * 30.0);
    }
    return float4(mix(col, u.accent.rgb * 0.6, saturate(ink)), 1.0);
})guide";
    // The examples follow the guide's own rules, so keep their arithmetic when editing them. In
    // example 1 the trail is multiplied by 1 - 1.2 * dt: 0.98 a frame at 60 Hz and 0.99 at 120 Hz,
    // which both leave about 30% after a second. In example 2 `goEnv` is 0 while `u.pad` is -1, so
    // there is no ripple before the start; it then rises over an eighth of a second, and the
    // ripple's centre, at -1.2 + 1.5 * pad, crosses the middle of the screen after 0.8 seconds.
    return text;
}

} // namespace ovra
