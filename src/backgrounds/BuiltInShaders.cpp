/*
 * Holds the GLSL of the built-in backgrounds and joins it into whole shader sources. Each kind
 * supplies one function, background(p, uv, frag): p is centred and measured in picture heights, uv
 * runs 0 to 1 and frag is in pixels. It returns premultiplied colour, which the shared main() then
 * finishes with pointer glow and urgency. The pieces use each other's names without forward
 * declarations, so their order in fragment() matters, and a new kind needs both a source string
 * and a case in kindSource.
 */
#include "backgrounds/BuiltInShaders.h"

namespace ovra {

namespace {

// Needs no vertex buffer: IDs 0, 1 and 2 give q = (0,0), (2,0) and (0,2), hence clip corners
// (-1,1), (3,1) and (-1,-3), one triangle that covers the whole clip square. uv.y is 0 at clip y =
// -1, the first row.
const char* vertexSource = R"(#version 300 es
out vec2 uv;
void main() {
    int v = gl_VertexID;
    vec2 q = vec2(float((v << 1) & 2), float(v & 2));
    // Clip y negated: the first row read back is the picture's top.
    gl_Position = vec4(2.0 * q.x - 1.0, 1.0 - 2.0 * q.y, 0.0, 1.0);
    uv = vec2(q.x, 1.0 - q.y);
}
)";

// The caller hands over its ShaderUniforms as raw bytes, so that struct must match this std140
// layout field for field: res at byte 48, time at 64, click at 80, light at 160. A vec4 starts on
// a multiple of 16, which the four scalars from time to pad fill exactly. The string stops after
// the brace so that uniformBlock can append the instance name.
const char* blockFields = R"(layout(std140) uniform U {
    vec4 c1;
    vec4 c2;
    vec4 accent;
    vec2 res;
    vec2 mouse;
    float time;
    float urgency;
    int kind;
    float pad;
    vec4 click;
    vec4 params0;
    vec4 params1;
    vec4 music;
    vec4 extra;
    float light;
} )";

// With reversed edges ss falls instead of rising: ss(1.8, 0.0, d) is 1 at d = 0 and 0 from d =
// 1.8; equal edges would divide by zero. fmodm keeps the sign of x, so fmodm(-5, 3) is -2 where
// GLSL's mod gives 1. noise blends the hashes of the four surrounding lattice corners. fbm adds
// five octaves weighted 0.5 down to 0.03125, so its result stays below 0.97, and it turns and
// shifts each octave so that their lattices don't line up.
const char* helperSource = R"(
// smoothstep with the edges in either order (GLSL leaves e0 >= e1 undefined).
float ss(float e0, float e1, float x) {
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
// MSL's fmod (truncating) and round (halves away from zero).
float fmodm(float x, float y) { return x - y * trunc(x / y); }
float roundm(float x) { return sign(x) * floor(abs(x) + 0.5); }
// Sine-free: stays smooth at large inputs.
float hash(vec2 p) {
    vec3 v = fract(vec3(p.x, p.y, p.x) * 0.1031);
    v += dot(v, v.yzx + 33.33);
    return fract((v.x + v.y) * v.z);
}
float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 w = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}
float fbm(vec2 p) {
    const mat2 R = mat2(0.8, 0.6, -0.6, 0.8);
    float s = 0.0;
    float a = 0.5;
    for (int i = 0; i < 5; i++) {
        s += a * noise(p);
        p = R * p * 2.02 + 17.0;
        a *= 0.5;
    }
    return s;
}
)";

// pad is the age of a one-off burst, negative when there is none. goEnv rises to full strength
// within 0.125 and then decays; goRing is a soft ring whose radius is pad × speed; goFlare stops
// at 2.5, where about 2 % is left. The tiny e in rgb2hsv avoids dividing by zero for greys and
// black. dotCover trades size for brightness: a radius of 0.35 is drawn as 0.7 at a quarter of the
// strength, so tiny stars dim rather than flicker as they cross pixels.
const char* startSource = R"(
float goEnv(float decay) {
    return u.pad >= 0.0 ? exp(-u.pad * decay) * min(1.0, u.pad * 8.0) : 0.0;
}
float goRing(vec2 p, float speed, float width) {
    if (u.pad < 0.0) return 0.0;
    float d = length(p) - u.pad * speed;
    return exp(-d * d / (width * width)) * goEnv(1.2);
}
float goFlare() {
    return (u.pad >= 0.0 && u.pad < 2.5) ? exp(-1.6 * u.pad) * min(1.0, u.pad * 8.0) : 0.0;
}
vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.xxx + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}
// A disc's coverage; sub-pixel discs stay a pixel wide but dimmer.
float dotCover(float d, float radius) {
    float rad = max(radius, 0.7);
    return ss(rad + 0.7, max(rad - 0.7, 0.0), d) * min(1.0, radius * radius / (rad * rad));
}
)";

// Noise bent by noise: q shifts the lookup of r, and r shifts that of f, which picks the colour.
// That makes five fbm calls, or 100 hashes, for each pixel. Urgency scales p up, which makes the
// pattern finer and also shrinks the start ring, since goRing gets the scaled p.
const char* liquidSource = R"(
vec4 background(vec2 p, vec2 uv, vec2 frag) {
    float t = u.time;
    p *= 1.0 + 0.35 * u.urgency;
    vec2 q = vec2(fbm(1.6 * p + 0.05 * t), fbm(1.6 * p + vec2(5.2, 1.3) - 0.04 * t));
    vec2 r = vec2(fbm(1.6 * p + 3.0 * q + vec2(1.7, 9.2) + 0.07 * t),
                  fbm(1.6 * p + 3.0 * q + vec2(8.3, 2.8) + 0.06 * t));
    float f = fbm(1.6 * p + 3.0 * r);
    vec3 col = mix(u.c1.rgb, u.c2.rgb, ss(0.2, 0.8, f));
    col = mix(col, u.accent.rgb, ss(0.5, 1.0, length(r)) * (0.35 + 0.3 * u.urgency));
    col *= 0.7 + 0.6 * f;
    col += u.accent.rgb * (0.7 * goRing(p, 0.9, 0.12) + 0.6 * exp(-3.0 * length(p)) * goEnv(2.0));
    return vec4(col, 1.0);
}
)";

// The start burst is a ripple that sweeps from left to right: its front is at p.x = -1.2 + 1.5 ×
// pad, so it crosses the middle at pad = 0.8. It bends w.y before the folds are computed from it,
// and lifts the sheen at the same place.
const char* silkSource = R"(
vec4 background(vec2 p, vec2 uv, vec2 frag) {
    float t = u.time;
    vec2 w = p;
    float front = -1.2 + 1.5 * u.pad;
    float kx = 3.5 * (p.x - front);
    float k = exp(-kx * kx) * goEnv(0.6);
    w.y += 0.09 * k * sin(24.0 * p.x - 10.0 * u.pad);
    w.y += 0.18 * sin(1.7 * w.x + 0.25 * t) + 0.12 * fbm(1.8 * w + 0.06 * t);
    float b = sin(8.0 * w.y + 5.0 * fbm(1.4 * w + 0.07 * t) - 0.2 * t);
    float sheen = pow(0.5 + 0.5 * b, 5.0);
    vec3 base = mix(u.c2.rgb, u.c1.rgb, ss(0.0, 1.0, uv.y));
    float lift = 0.0;
    if (u.pad >= 0.0) {
        float lx = 3.0 * (p.x - (-1.2 + 1.5 * max(u.pad, 0.0)));
        lift = exp(-lx * lx) * goEnv(0.6);
    }
    vec3 col = base + u.accent.rgb * sheen * (0.28 + 0.25 * u.urgency + 0.6 * lift) + u.c2.rgb * 0.25 * (0.5 + 0.5 * b);
    return vec4(col, 1.0);
}
)";

// The picture is cut into cells of 34 real pixels, and the 12 % or so whose hash exceeds 0.88 hold
// a twinkling star. Alpha is the largest of the cloud and the colour channels, so stars and the
// start flash stay visible where the cloud is thin. n is held at 0 or above because pow is
// undefined for a negative base.
const char* nebulaSource = R"(
vec4 background(vec2 p, vec2 uv, vec2 frag) {
    float t = u.time;
    p *= 1.0 + 0.3 * u.urgency;
    float n = fbm(2.0 * p + vec2(0.012 * t, 0.0) + fbm(3.0 * p - 0.015 * t));
    float cloud = 1.9 * pow(max(n, 0.0), 2.4);
    vec3 col = mix(u.c2.rgb, u.accent.rgb, ss(0.35, 0.8, n)) * cloud;
    vec2 cell = floor(frag / 34.0);
    float h = hash(cell);
    if (h > 0.88) {
        vec2 star = (cell + vec2(hash(cell + 3.1), hash(cell + 7.7))) * 34.0;
        col += vec3(1.0) * ss(1.8, 0.0, length(frag - star)) * (0.55 + 0.45 * sin(t * (1.0 + 3.0 * h) + 40.0 * h));
    }
    col += (vec3(1.0) * 0.8 * exp(-12.0 * length(p)) + u.accent.rgb * 0.35 * exp(-3.0 * length(p))) * goEnv(1.1);
    col += u.accent.rgb * goRing(p, 0.8, 0.06);
    float a = clamp(max(cloud, max(col.r, max(col.g, col.b))), 0.0, 1.0);
    return vec4(col, a);
}
)";

// Four blots share a 14 s cycle, 3.5 s apart. The cycle number feeds the hash, so each rebirth
// lands elsewhere, and the jump is hidden because a blot's weight is 0 at both ends of its age.
// The start burst is one larger blot that reaches its full radius of 1.3 at pad = 2.5 and fades
// from 2 on.
const char* inkSource = R"(
vec4 background(vec2 p, vec2 uv, vec2 frag) {
    float t = u.time;
    vec3 col = u.c1.rgb;
    for (int i = 0; i < 4; i++) {
        float fi = float(i);
        float local = t + 3.5 * fi;
        float cycle = floor(local / 14.0);
        float age = fract(local / 14.0);
        vec2 centre = (vec2(hash(vec2(fi, cycle)), hash(vec2(cycle, fi + 4.0))) - 0.5) * vec2(1.2, 0.7);
        float d = length(p - centre) + 0.18 * (fbm(3.5 * p + vec2(7.0 * fi, cycle)) - 0.5);
        float radius = 0.55 * sqrt(age);
        float body = ss(radius, radius - 0.2, d);
        float rim = 0.6 * ss(0.06, 0.0, abs(d - radius));
        float a = (0.55 * body + 0.35 * rim) * (1.0 - age) * ss(0.0, 0.05, age);
        col = mix(col, (i - 2 * (i / 2)) == 0 ? u.c2.rgb : u.accent.rgb, a);
    }
    if (u.pad >= 0.0) {
        float grow = sqrt(min(u.pad / 2.5, 1.0));
        float d = length(p) + 0.22 * (fbm(3.0 * p + 11.0) - 0.5);
        float radius = 1.3 * grow;
        float body = 0.32 * ss(radius, radius - 0.35, d);
        float rim = 0.25 * ss(0.08, 0.0, abs(d - radius));
        col = mix(col, u.c2.rgb, (body + rim) * exp(-0.35 * max(u.pad - 2.0, 0.0)));
    }
    return vec4(col, 1.0);
}
)";

// Each sheet slants its columns and keeps those whose hash is at most keep, about 42 % at rest and
// 72 % at full urgency. A drop brightens along its length towards its lower end, then cuts off.
// The seed gives each sheet its own columns and phases. Only drops and the faint discs add alpha;
// the rest stays transparent.
const char* rainSource = R"(
float rainSheet(vec2 px, float t, float h, float columns, float speed, float len, float keep, float seed) {
    px.x += 0.12 * px.y;
    float cw = h / columns;
    float column = floor(px.x / cw);
    float r = hash(vec2(column, seed));
    if (r > keep) return 0.0;
    float x = (fract(px.x / cw) - 0.5) * cw;
    float phase = fract(0.9 * px.y / h - t * speed * (0.75 + 0.5 * r) + hash(vec2(seed, column)));
    float body = phase < len ? phase / len : 0.0;
    return body * exp(-0.9 * x * x);
}
vec4 background(vec2 p, vec2 uv, vec2 frag) {
    float t = u.time;
    float h = u.res.y;
    float keep = 0.42 + 0.3 * u.urgency;
    float s = 0.55 * rainSheet(frag, t, h, 70.0, 1.05, 0.10, keep, 1.0)
            + 0.35 * rainSheet(frag, t, h, 120.0, 1.5, 0.07, keep, 2.0)
            + 0.45 * rainSheet(frag + 37.0, t, h, 45.0, 0.8, 0.13, 0.7 * keep, 3.0);
    vec3 col = vec3(0.80, 0.86, 0.98) * 0.32 * s;
    float a = 0.32 * s;
    vec2 q = 5.0 * frag / h;
    vec2 cell = floor(q);
    vec2 f = fract(q) - 0.5;
    float k = hash(cell + 11.0);
    if (k < 0.3) {
        vec2 centre = vec2(hash(cell + 3.0), hash(cell + 7.0)) - 0.5;
        float radius = 0.18 + 0.2 * hash(cell + 5.0);
        float disc = ss(radius, 0.55 * radius, length(f - 0.5 * centre)) * (0.5 + 0.5 * sin(0.6 * t + 40.0 * k));
        vec3 tone = k < 0.15 ? u.accent.rgb : u.c2.rgb + 0.25;
        col += 0.10 * tone * disc;
        a += 0.10 * disc;
    }
    return vec4(col, min(a, 1.0));
}
)";

// Sizes are set for a height of 1117 pixels and scaled by design, so a 2234-pixel picture has
// 160-pixel cells. Neighbouring cells are searched because a star's disc can reach across an edge.
// A streak runs outwards from its star, so a pixel looks back towards the centre for the star:
// with warp 0.5, a pixel 300 from the centre tries nine points between 300 and 200. starIn must
// stay a pure function of cell and time, as several pixels and both loops rebuild the same star.
const char* starfieldSource = R"(
struct Star {
    vec2 pos;
    float radius;
    float brightness;
    bool on;
};
Star starIn(vec2 cell, float cellPx, float design, float t) {
    Star s;
    s.on = hash(cell + 0.5) < 0.95;
    s.pos = (cell + vec2(hash(cell + 3.1), hash(cell + 7.7))) * cellPx;
    s.radius = (0.6 + 1.8 * hash(cell + 5.3)) * 0.5 * design;
    s.brightness = 0.25 + 0.75 * (0.5 + 0.5 * sin(t * (0.6 + 2.2 * hash(cell + 9.1)) + 6.28 * hash(cell + 2.7)));
    return s;
}
float segmentDistance(vec2 p, vec2 a, vec2 b) {
    vec2 ab = b - a;
    float l = dot(ab, ab);
    float h = l > 0.0 ? clamp(dot(p - a, ab) / l, 0.0, 1.0) : 0.0;
    return length(p - a - ab * h);
}
vec4 background(vec2 p, vec2 uv, vec2 frag) {
    float t = u.time;
    float design = u.res.y / 1117.0;
    float cellPx = 80.0 * design;
    vec2 c = u.res / 2.0;
    float warp = 0.06 * u.urgency * u.urgency + 0.5 * goFlare();
    vec3 tint = mix(vec3(1.0), u.accent.rgb, 0.25);
    vec2 home = floor(frag / cellPx);
    float light = 0.0;
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            Star s = starIn(home + vec2(float(i), float(j)), cellPx, design, t);
            if (s.on) light += dotCover(length(frag - s.pos), s.radius) * s.brightness;
        }
    }
    float streak = 0.0;
    if (warp > 0.004) {
        for (int k = 0; k <= 8; k++) {
            float tau = float(k) / 8.0;
            vec2 candidate = c + (frag - c) / (1.0 + warp * tau);
            Star s = starIn(floor(candidate / cellPx), cellPx, design, t);
            if (s.on) {
                float d = segmentDistance(frag, s.pos, s.pos + (s.pos - c) * warp);
                streak = max(streak, ss(0.55 * design + 0.7, 0.0, d));
            }
        }
        streak *= min(0.7, 0.25 + 2.0 * warp);
    }
    float a = clamp(light + streak, 0.0, 1.0);
    return vec4(tint * a, a);
}
)";

// Four drifting blobs are added together, with hues turned from the accent's by fixed shifts;
// fract wraps the hue around. A grey accent has hue 0, so its blobs start from red. Alpha is the
// largest channel, which keeps the colour premultiplied.
const char* auroraSource = R"(
vec4 background(vec2 p, vec2 uv, vec2 frag) {
    float t = u.time;
    float r = max(u.res.x, u.res.y) / 2.0;
    float bright = 1.0 + 0.6 * u.urgency + 1.2 * goFlare();
    float hue = rgb2hsv(u.accent.rgb).x;
    float shifts[4] = float[4](0.0, 0.27, 0.14, 0.43);
    vec3 col = vec3(0.0);
    for (int i = 0; i < 4; i++) {
        float fi = float(i);
        float speed = 0.05 + 0.03 * fi;
        float phase = 1.7 * fi;
        vec2 centre = u.res * vec2(0.5 + 0.38 * sin(t * speed + phase),
                                   0.42 - 0.14 * u.urgency + 0.3 * cos(1.3 * t * speed + phase));
        float a = max(0.0, 1.0 - length(frag - centre) / r) * min(1.0, 0.42 * bright);
        col += hsv2rgb(vec3(fract(hue + shifts[i]), 0.8, 0.92)) * a;
    }
    col = min(col, vec3(1.0));
    return vec4(col, max(col.r, max(col.g, col.b)));
}
)";

// Each bank drifts from just outside the left edge to the right edge and wraps there, out of
// sight. The start burst pushes banks half a width towards their own side, easing out until pad =
// 5. Layering with 1 - a keeps seven banks of at most 0.12 below 0.6 in total. The equal channels
// of vec4(a) are premultiplied white.
const char* fogSource = R"(
vec4 background(vec2 p, vec2 uv, vec2 frag) {
    float t = u.time;
    float design = u.res.y / 1117.0;
    float thin = 1.0 - 0.6 * u.urgency;
    float part = u.pad >= 0.0 ? min(u.pad, 5.0) / 5.0 : 0.0;
    float rest = 1.0 - part;
    float apart = 1.0 - rest * rest * rest;
    float a = 0.0;
    for (int i = 0; i < 7; i++) {
        float fi = float(i);
        float speed = (6.0 + 10.0 * hash(vec2(fi, 21.0))) * design;
        float bw = u.res.x * (0.6 + 0.6 * hash(vec2(fi, 22.0)));
        float bh = u.res.y * (0.12 + 0.15 * hash(vec2(fi, 23.0)));
        float span = u.res.x + bw;
        float x = fmodm(hash(vec2(fi, 24.0)) * span + t * speed, span) - bw;
        float side = (x + bw / 2.0 - u.res.x / 2.0) < 0.0 ? -1.0 : 1.0;
        x += side * u.res.x / 2.0 * apart;
        float y = u.res.y * (0.3 + 0.65 * hash(vec2(fi, 25.0)));
        vec2 d = (frag - vec2(x + bw / 2.0, y)) / vec2(bw / 2.0, bh / 2.0);
        float k = 0.12 * thin * max(0.0, 1.0 - length(d));
        a += k * (1.0 - a);
    }
    return vec4(a);
}
)";

// Works in units of design, where the height is 1117 and the horizon lies at 0.8 of it. Above it,
// sky, stars and sun are mixed in that order, so the sun covers the stars; its gaps sit 22 apart
// and thicken downwards from 4.4 by 2.4 each. Below it, rows lie at (row / 16)^2.6, and zi inverts
// that to find the nearest row; its neighbours are tried as well because the haze is 7 wide. When
// phase wraps from 1 to 0, each row is where the one before it starts, so the motion has no jump.
const char* synthwaveSource = R"(
vec4 background(vec2 p, vec2 uv, vec2 frag) {
    float t = u.time;
    float design = u.res.y / 1117.0;
    vec2 P = frag / design;
    float W = u.res.x / design;
    float H = u.res.y / design;
    float hor = 0.8 * H;
    float flare = goFlare();
    float up = u.urgency;
    float px = 1.0 / design;
    float r = min(W, H) * (0.3 + 0.005 * sin(0.8 * t));
    vec2 sc = vec2(W / 2.0, hor - r * (0.35 + 0.4 * up));
    vec3 col;
    if (P.y < hor) {
        float g = P.y / hor;
        col = g < 0.5 ? mix(vec3(0.05, 0.01, 0.14), vec3(0.35, 0.04, 0.4), g / 0.5)
                      : mix(vec3(0.35, 0.04, 0.4), vec3(0.95, 0.25, 0.5), (g - 0.5) / 0.5);
        vec2 home = floor(P / 88.0);
        for (int j = -1; j <= 1; j++) {
            for (int i = -1; i <= 1; i++) {
                vec2 cell = home + vec2(float(i), float(j));
                vec2 star = (cell + vec2(hash(cell + 11.0), hash(cell + 12.0))) * 88.0;
                if (star.y >= 0.6 * hor) continue;
                float twinkle = 0.2 + 0.6 * (0.5 + 0.5 * sin(t * (0.8 + 2.0 * hash(cell + 13.0)) + 6.28 * hash(cell + 14.0)));
                col = mix(col, vec3(1.0), dotCover(length(P - star) * design, 0.8 * design) * twinkle);
            }
        }
        float d = length(P - sc);
        float gy0 = sc.y - 0.15 * r + fmodm(6.0 * t, 22.0);
        float gap = 0.0;
        if (P.y > gy0) {
            float k = floor((P.y - gy0) / 22.0);
            float local = P.y - gy0 - 22.0 * k;
            gap = ss(px, 0.0, local - (2.0 + 2.4 * (k + 1.0)));
        }
        float disc = ss(r + px, r - px, d) * (1.0 - gap);
        float sigma = (60.0 + 50.0 * up + 120.0 * flare) / 2.0;
        float glow = d < r ? 0.9 : 0.45 * exp(-(d - r) * (d - r) / (2.0 * sigma * sigma));
        col = mix(col, vec3(1.0, 0.3, 0.6), glow);
        vec3 sun = mix(vec3(1.0, 0.88, 0.3), vec3(1.0, 0.2, 0.6), clamp((P.y - (sc.y - r)) / (2.0 * r), 0.0, 1.0));
        col = mix(col, sun, disc);
        col += vec3(1.0, 0.85, 0.7) * 0.55 * flare * max(0.0, 1.0 - length(P - sc) / (r * (1.2 + 1.4 * flare)));
    } else {
        float z = (P.y - hor) / max(H - hor, 1.0);
        col = mix(vec3(0.12, 0.0, 0.2), vec3(0.02, 0.0, 0.05), z);
        vec3 line = vec3(0.3, 0.95, 1.0);
        vec3 haze = vec3(0.2, 0.9, 1.0);
        float spacing = W / 10.0;
        float b = (P.x - W / 2.0) / max(z, 0.001);
        float off = abs(b / spacing - roundm(b / spacing)) * spacing * z;
        col = mix(col, haze, 0.35 * exp(-off * off / 18.0));
        col = mix(col, line, 0.75 * ss(0.75 + px, 0.75 - 0.5 * px, off));
        float phase = fract(0.45 * t);
        float zi = 16.0 * pow(z, 1.0 / 2.6) - 1.0 + phase;
        for (int n = -1; n <= 1; n++) {
            float i = roundm(zi) + float(n);
            float zz = (i + 1.0 - phase) / 16.0;
            if (zz <= 0.0 || zz > 1.0) continue;
            float y = hor + (H - hor) * pow(zz, 2.6);
            float dy = abs(P.y - y);
            col = mix(col, haze, 0.35 * max(0.0, 1.0 - dy / 7.0));
            col = mix(col, line, 0.75 * ss(0.75 + px, 0.75 - 0.5 * px, dy));
        }
    }
    col = mix(col, vec3(1.0, 0.3, 0.7), max(0.0, 1.0 - abs(P.y - hor) / 40.0) * (0.35 + 0.25 * up + 0.4 * flare));
    col *= 1.0 - 0.45 * max(0.0, 1.0 - length(P - vec2(W, H) / 2.0) / (0.45 * max(W, H)));
    return vec4(col, 1.0);
}
)";

// The pointer shifts p slightly for parallax, and the glow adds that shift back to measure the
// true distance to the pointer. The glow is scaled by alpha, and colour is capped at alpha after
// the urgency gain, as premultiplied colour may not exceed it. The .bgra order swaps red and blue,
// so a plain RGBA read gives bytes in B, G, R, A order.
const char* mainSource = R"(
in vec2 uv;
out vec4 outColor;
void main() {
    vec2 frag = gl_FragCoord.xy;
    float aspect = u.res.x / max(u.res.y, 1.0);
    vec2 m = (u.mouse - 0.5) * vec2(aspect, 1.0);
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0) - 0.04 * m;
    vec4 c = background(p, uv, frag);
    float glow = exp(-3.5 * length(p + 0.04 * m - m)) * 0.07 * u.light;
    c.rgb += u.accent.rgb * glow * c.a;
    c.rgb *= 1.0 + 0.12 * u.urgency;
    c.rgb = min(c.rgb, vec3(c.a));
    outColor = c.bgra;
}
)";

const char* kindSource(ShaderKind kind)
{
    switch (kind) {
    case ShaderKind::Liquid: return liquidSource;
    case ShaderKind::Silk: return silkSource;
    case ShaderKind::Nebula: return nebulaSource;
    case ShaderKind::Ink: return inkSource;
    case ShaderKind::Rain: return rainSource;
    case ShaderKind::Starfield: return starfieldSource;
    case ShaderKind::Aurora: return auroraSource;
    case ShaderKind::Fog: return fogSource;
    case ShaderKind::Synthwave: return synthwaveSource;
    }
    // Reached only by a value outside the cases above. With no default there, a compiler can warn
    // about a kind that was added but not handled.
    return rainSource;
}

} // namespace

const std::string& BuiltInShaders::vertex()
{
    static const std::string source = vertexSource;
    return source;
}

const std::string& BuiltInShaders::versionAndPrecision()
{
    // GLSL wants the version before anything else, and ES gives fragment floats no default
    // precision, so both must lead the source.
    static const std::string source = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
    return source;
}

std::string BuiltInShaders::uniformBlock(std::string_view name)
{
    // The name closes the block, as in "} u;", and the shader code then reads its fields as
    // u.time.
    return std::string(blockFields) + std::string(name) + ";\n";
}

const std::string& BuiltInShaders::helpers()
{
    static const std::string source = helperSource;
    return source;
}

std::string BuiltInShaders::fragment(ShaderKind kind)
{
    // background() calls the helpers and main() calls background(), so each piece must follow
    // those it uses.
    return versionAndPrecision() + uniformBlock() + helperSource +
           startSource + kindSource(kind) + mainSource;
}

} // namespace ovra
