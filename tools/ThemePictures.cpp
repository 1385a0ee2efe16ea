// Paints the pictures of the designed themes: layered gradients, shapes and noise.
// Usage: ThemePictures <folder>
#include "platform/Files.h"
#include "platform/PictureFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Paints pictures in memory on a Canvas and saves them through PictureFile. Shapes go through
// Canvas::over, which blends a colour into the pixel and its separate alpha, so calls must run
// back to front. Scene functions return a finished Canvas, and main pairs them with file names.
// Random generators have fixed seeds, so a rerun of the same program repeats its pictures.
struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Eases from 0 at e0 to 1 at e1 with no slope at either end; halfway gives 0.5. The edges must
// differ, or the division fails.
double smooth(double e0, double e1, double x)
{
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A canvas of straight-alpha colours in 0...1.
class Canvas {
public:
    // Colour starts black; alpha 0 gives an empty layer. The size_t cast makes the multiplication
    // run in the wider type.
    Canvas(int w, int h, double alpha = 1) : w(w), h(h), px(std::size_t(w) * h, {0, 0, 0}), a(std::size_t(w) * h, alpha) {}

    template <class F>
    void each(F f)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f(x, y, px[std::size_t(y) * w + x], a[std::size_t(y) * w + x]);
    }
    // Lays a colour over a pixel with the given coverage.
    void over(int x, int y, Rgb c, double coverage)
    {
        // Clipping here lets callers draw past the canvas edges.
        if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0)
            return;
        std::size_t i = std::size_t(y) * w + x;
        double a0 = a[i];
        // Dividing by the new alpha keeps the colour straight. Half coverage over an empty pixel
        // gives alpha 0.5 and exactly c, with none of the hidden black mixed in.
        double a1 = coverage + a0 * (1 - coverage);
        if (a1 <= 0)
            return;
        px[i] = {(c.r * coverage + px[i].r * a0 * (1 - coverage)) / a1, (c.g * coverage + px[i].g * a0 * (1 - coverage)) / a1,
                 (c.b * coverage + px[i].b * a0 * (1 - coverage)) / a1};
        a[i] = a1;
    }
    void disc(double cx, double cy, double radius, Rgb c, double opacity, double softness)
    {
        int x0 = int(cx - radius - 2), x1 = int(cx + radius + 2), y0 = int(cy - radius - 2), y1 = int(cy + radius + 2);
        for (int y = std::max(0, y0); y <= std::min(h - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(w - 1, x1); ++x) {
                // Softness is the share of the radius that fades. Radius 170 with 0.15 is solid to
                // 143.5 and gone at 170; softness 1 fades from the centre outwards.
                double d = std::hypot(x - cx, y - cy);
                over(x, y, c, opacity * (1 - smooth(radius * (1 - softness) - 1, radius, d)));
            }
    }
    void ellipse(double cx, double cy, double rx, double ry, Rgb c, double opacity)
    {
        for (int y = std::max(0, int(cy - ry - 2)); y <= std::min(h - 1, int(cy + ry + 2)); ++y)
            for (int x = std::max(0, int(cx - rx - 2)); x <= std::min(w - 1, int(cx + rx + 2)); ++x) {
                // d is 1 on the rim whatever the radii. Scaling by the smaller radius turns the
                // distance to the rim into roughly pixels, giving a thin smoothed edge.
                double d = std::hypot((x - cx) / rx, (y - cy) / ry);
                over(x, y, c, opacity * std::clamp((1 - d) * std::min(rx, ry), 0.0, 1.0));
            }
    }
    // The right and bottom bounds are exclusive, so rectangles that share an edge meet without
    // blending twice.
    void rect(int x0, int y0, int x1, int y1, Rgb c, double opacity)
    {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                over(x, y, c, opacity);
    }
    void noise(double amount, unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> n(-amount, amount);
        each([&](int, int, Rgb& p, double&) {
            // One value shifts all three channels, so the grain changes brightness rather than
            // tint. Alpha is left alone.
            double v = n(random);
            p = {std::clamp(p.r + v, 0.0, 1.0), std::clamp(p.g + v, 0.0, 1.0), std::clamp(p.b + v, 0.0, 1.0)};
        });
    }
    bool save(const std::string& path) const
    {
        std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
        for (std::size_t i = 0; i < px.size(); ++i) {
            // Packs interleaved RGBA bytes, rounding to the nearest: 0.5 becomes 128.
            bytes[i * 4] = std::uint8_t(std::lround(std::clamp(px[i].r, 0.0, 1.0) * 255));
            bytes[i * 4 + 1] = std::uint8_t(std::lround(std::clamp(px[i].g, 0.0, 1.0) * 255));
            bytes[i * 4 + 2] = std::uint8_t(std::lround(std::clamp(px[i].b, 0.0, 1.0) * 255));
            bytes[i * 4 + 3] = std::uint8_t(std::lround(std::clamp(a[i], 0.0, 1.0) * 255));
        }
        return ovra::PictureFile::write(path, bytes.data(), w, h, 88);
    }

    int w, h;
    // px and a run in parallel, row by row, with pixel (x, y) at y * w + x.
    std::vector<Rgb> px;
    std::vector<double> a;
};

void verticalGradient(Canvas& c, Rgb top, Rgb bottom)
{
    // Replaces the colour instead of blending, so it has to come before any shape. Dividing by h -
    // 1 makes the last row exactly bottom.
    c.each([&](int, int y, Rgb& p, double&) { p = mix(top, bottom, double(y) / (c.h - 1)); });
}

// A ridge line of summed sines, filled below.
void ridge(Canvas& c, double base, double height, double frequency, Rgb colour, double opacity, double phase)
{
    for (int x = 0; x < c.w; ++x) {
        double t = double(x) / c.w;
        // base and height are fractions of the canvas height. The weights add up to 1, so the line
        // stays within base ± height: 0.62 and 0.14 on 1500 rows keep it between 720 and 1140.
        double top = base - height * (0.55 * std::sin(t * frequency + phase) + 0.3 * std::sin(t * frequency * 2.3 + phase * 1.7) +
                                      0.15 * std::sin(t * frequency * 5.1 + phase * 0.3));
        // The first rows get partial coverage to smooth the line. With the top at 720.4, row 720
        // gets 0, row 721 gets 0.6 and row 722 gets 1.
        for (int y = std::max(0, int(top * c.h)); y < c.h; ++y)
            c.over(x, y, colour, opacity * std::clamp(y - top * c.h, 0.0, 1.0));
    }
}

Canvas zen()
{
    Canvas c(2400, 1500);
    verticalGradient(c, {0.80, 0.82, 0.80}, {0.93, 0.90, 0.84});
    c.disc(1650, 520, 170, {0.98, 0.93, 0.84}, 0.9, 0.15);
    // Far to near: later ridges sit lower, are darker and more opaque, and cover the earlier ones.
    ridge(c, 0.62, 0.14, 7, {0.62, 0.66, 0.66}, 0.7, 0.4);
    ridge(c, 0.72, 0.10, 11, {0.45, 0.51, 0.52}, 0.8, 2.1);
    ridge(c, 0.84, 0.07, 15, {0.28, 0.33, 0.34}, 0.9, 4.0);
    c.noise(0.015, 1);
    return c;
}

Canvas space()
{
    Canvas c(2400, 1500);
    verticalGradient(c, {0.02, 0.02, 0.07}, {0.05, 0.03, 0.12});
    c.disc(700, 500, 520, {0.30, 0.12, 0.45}, 0.35, 1);
    c.disc(1700, 1000, 620, {0.10, 0.20, 0.45}, 0.3, 1);
    std::mt19937 random(2);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 1400; ++i) {
        // The sixth power keeps most stars tiny: a draw of 0.5 gives a radius of about 0.65, while
        // only draws near 1 approach 3.6.
        double size = 0.6 + std::pow(u(random), 6) * 3;
        c.disc(u(random) * c.w, u(random) * c.h, size, {0.9, 0.92, 1.0}, 0.5 + 0.5 * u(random), 0.8);
    }
    // Opaque and drawn after the stars, so it hides those behind it.
    c.disc(1900, 300, 120, {0.75, 0.62, 0.52}, 1, 0.05);
    c.noise(0.01, 3);
    return c;
}

// The coordinates bound the pane. The frame lies outside them, deeper at the bottom, and only the
// 20-pixel middle bar crosses the pane.
void window(Canvas& c, int x0, int y0, int x1, int y1, Rgb frame)
{
    c.rect(x0 - 24, y0 - 24, x1 + 24, y0, frame, 1);
    c.rect(x0 - 24, y1, x1 + 24, y1 + 40, frame, 1);
    c.rect(x0 - 24, y0, x0, y1, frame, 1);
    c.rect(x1, y0, x1 + 24, y1, frame, 1);
    c.rect((x0 + x1) / 2 - 10, y0, (x0 + x1) / 2 + 10, y1, frame, 1);
}

// The room in front of the window: walls, desk, lamp; the window pane stays clear.
Canvas room(bool clearWindow)
{
    Canvas c(2400, 1500);
    verticalGradient(c, {0.22, 0.15, 0.16}, {0.13, 0.09, 0.11});
    // Alpha is cleared directly because over() can't lower it. This must precede window(), whose
    // middle bar makes its own pixels opaque again.
    if (clearWindow)
        for (int y = 220; y < 860; ++y)
            for (int x = 700; x < 1700; ++x)
                c.a[std::size_t(y) * c.w + x] = 0;
    else
        c.rect(700, 220, 1700, 860, {0.10, 0.14, 0.26}, 1);
    window(c, 700, 220, 1700, 860, {0.30, 0.20, 0.18});
    c.rect(0, 1020, 2400, 1080, {0.36, 0.24, 0.18}, 1);  // desk top
    c.rect(0, 1080, 2400, 1500, {0.18, 0.12, 0.11}, 1);
    c.rect(1930, 600, 1955, 1020, {0.25, 0.20, 0.18}, 1);  // lamp
    c.ellipse(1942, 560, 130, 70, {0.85, 0.62, 0.35}, 1);
    c.ellipse(1820, 1000, 60, 30, {0.80, 0.78, 0.74}, 1);  // mug
    c.rect(1760, 940, 1880, 1000, {0.80, 0.78, 0.74}, 1);
    // Books are 40 wide with gaps of 6, and later ones stand 12 pixels taller, all ending at the
    // desk top on row 1020.
    for (int i = 0; i < 5; ++i)  // books
        c.rect(260 + i * 46, 840 - i * 12, 300 + i * 46, 1020, {0.3 + 0.1 * i, 0.2, 0.25 - 0.03 * i}, 1);
    if (!clearWindow)  // grain only where it is a photo-like JPEG; the PNG layer stays small
        c.noise(0.012, 4);
    return c;
}

Canvas outside()
{
    Canvas c(2400, 1500);
    verticalGradient(c, {0.06, 0.08, 0.18}, {0.20, 0.17, 0.30});
    std::mt19937 random(5);
    std::uniform_real_distribution<double> u(0, 1);
    // Buildings are 90 to 249 pixels wide with 8 pixels of sky between them. The last may overrun
    // the right edge, where rect clips it.
    for (int x = 0; x < c.w;) {
        int width = 90 + int(u(random) * 160);
        int top = 500 + int(u(random) * 500);
        Rgb tone = mix({0.05, 0.06, 0.12}, {0.10, 0.10, 0.18}, u(random));
        c.rect(x, top, x + width, c.h, tone, 1);
        // A number is drawn for unlit windows too, so changing the spacing or sizes alters every
        // later building. The narrowest building, 90 wide, gets two columns.
        for (int wy = top + 30; wy < c.h - 40; wy += 46)
            for (int wx = x + 16; wx < x + width - 24; wx += 34)
                if (u(random) < 0.3)
                    c.rect(wx, wy, wx + 14, wy + 20, {0.95, 0.78, 0.45}, 0.8);
        x += width + 8;
    }
    c.noise(0.01, 6);
    return c;
}

Canvas light()
{
    Canvas c(960, 960, 0);
    // The glow ends 10 pixels inside the canvas, so no edge cuts it off. Only alpha fades; the
    // colour stays the same.
    c.disc(480, 480, 470, {1.0, 0.82, 0.55}, 0.8, 1);
    return c;
}

Canvas cat()
{
    Canvas c(368, 368, 0);
    Rgb fur{0.12, 0.10, 0.11};
    c.ellipse(184, 280, 130, 80, fur, 1);   // body
    c.ellipse(260, 190, 70, 60, fur, 1);    // head
    for (int side : {-1, 1}) {              // ears
        // Ears widen from a point at row 110 to about 51 pixels at row 169, overlapping the head,
        // whose top is at 130. The shared opaque fur colour hides the joins.
        for (int y = 0; y < 60; ++y) {
            double half = 26.0 * y / 60;
            double cx = 260 + side * 36;
            for (int x = int(cx - half); x <= int(cx + half); ++x)
                c.over(x, 110 + y, fur, 1);
        }
    }
    c.ellipse(60, 320, 70, 18, fur, 1);     // tail
    c.ellipse(240, 185, 8, 4, {0.95, 0.80, 0.35}, 0.9);  // closed eyes
    c.ellipse(285, 185, 8, 4, {0.95, 0.80, 0.35}, 0.9);
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    ovra::files::makeFolders(folder, 0755);
    struct Job {
        const char* file;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        Canvas (*paint)();
    };
    const Job jobs[] = {
        {"zen.jpg", zen},
        {"space.jpg", space},
        {"lofi.jpg", [] { return room(false); }},
        {"lofi-outside.jpg", outside},
        {"lofi-room.png", [] { return room(true); }},
        {"lofi-light.png", light},
        {"lofi-cat-1.png", cat},
    };
    // Canvases are painted, saved and freed one at a time; a 2400 by 1500 one holds about 115 MB
    // of doubles. The first failure stops the run and keeps the pictures already written.
    for (const Job& job : jobs)
        if (!job.paint().save(folder + "/" + job.file)) {
            std::fprintf(stderr, "couldn't write %s\n", job.file);
            return 1;
        }
    return 0;
}
