#include "scenes/SceneDrawing.h"

#include "kit/ThemeFont.h"
#include "platform/CostCache.h"
#include "platform/PictureDecoder.h"
#include "scenes/ScenePathDrawing.h"
#include "scenes/SceneReach.h"
#include "scenes/SceneSimulation.h"
#include "themes/OverlayTheme.h"
#include "themes/PropColor.h"
#include "themes/ScenePath.h"
#include "themes/ThemeImages.h"
#include "ui/Canvas.h"
#include "ui/CanvasImage.h"
#include "ui/Image.h"
#include "ui/SymbolImage.h"
#include "ui/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>

namespace ovra {

using SceneDrawing::filterOf;
using SceneDrawing::glowStep;
using SceneDrawing::itemBox;
using SceneDrawing::overlap;
using SceneDrawing::pictureBox;
using SceneDrawing::reachOf;
using SceneDrawing::textPropFont;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double referenceEpoch = 978307200;
constexpr int maxParticles = 400;
constexpr double bubbleSeconds = 2.8;

double referenceSeconds(SystemTime t) { return Seconds(t.time_since_epoch()).count() - referenceEpoch; }
double fraction(double x) { return x - std::floor(x); }

// Device pixels per point of the canvas, for symbol pictures drawn crisply.
double pixelDensity(Canvas& canvas, double scale)
{
    double s = canvas.pixelScale() * scale;
    // A few steps only, so the symbol cache keeps hitting while props pulse.
    return std::max(0.25, std::ceil(s * 4) / 4);
}

void drawCentredText(Canvas& canvas, const std::string& text, const TextStyle& style)
{
    TextLayout layout(text, style);
    Size s = layout.size();
    canvas.drawText(layout, {-s.width / 2, -s.height / 2});
}

void drawShape(Canvas& canvas, const SceneFrame::Item& item, const OverlayTheme& theme)
{
    const PropLook& look = item.look;
    double size = look.size;
    double width = size * look.aspect;
    Color color = item.color;
    Rect box{-width / 2, -size / 2, width, size};
    switch (item.kind) {
    case PropKind::Circle: {
        Path circle = Path::circle({0, 0}, size / 2);
        if (look.soft) {
            double r = std::max(size * 0.5, 1e-6);
            canvas.fill(circle, Paint::radial({{0, color}, {0.5, color.opacity(0.45)}, {1, color.opacity(0)}}, {0.5, 0.5}, 0, r));
        } else {
            canvas.fill(circle, color);
        }
        break;
    }
    case PropKind::Rect:
        canvas.fill(Path::roundedRect(box, 0.12 * std::min(width, size), true), color);
        break;
    case PropKind::Capsule:
        canvas.fill(Path::roundedRect(box, 0.5 * std::min(width, size), true), color);
        break;
    case PropKind::Ellipse:
        if (look.stroke > 0) {
            StrokeStyle line;
            line.width = look.stroke;
            canvas.stroke(Path::ellipse(box), color, line);
        } else {
            canvas.fill(Path::ellipse(box), color);
        }
        break;
    case PropKind::Symbol: {
        Image symbol = symbols::render(look.symbol.value_or("questionmark"), std::max(size, 1.0), color, FontWeight::Regular,
                                       pixelDensity(canvas, 1));
        if (!symbol.isNull())
            canvas.drawImage(symbol, {-size / 2, -size / 2, size, size}, ContentMode::AspectFit);
        break;
    }
    case PropKind::Emoji: {
        TextStyle style;
        style.font = Font::named("Noto Color Emoji", 0.85 * size);
        drawCentredText(canvas, look.text ? *look.text : look.symbol.value_or(""), style);
        break;
    }
    case PropKind::Text: {
        TextStyle style;
        style.font = textPropFont(look, theme);
        style.fill = color;
        drawCentredText(canvas, look.text.value_or(""), style);
        break;
    }
    case PropKind::Path: {
        auto parsed = look.d ? ScenePath::parse(*look.d) : nullptr;
        if (!parsed)
            break;
        Path path = ScenePathDrawing::path(*parsed, width / 2, size / 2);
        if (look.stroke > 0) {
            StrokeStyle line;
            line.width = look.stroke;
            line.cap = LineCap::Round;
            line.join = LineJoin::Round;
            line.miterLimit = 10;
            canvas.stroke(path, color, line);
        } else {
            canvas.fill(path, color);
        }
        break;
    }
    case PropKind::Image:
    case PropKind::Particles:
        break;
    }
}

// How far a prop's behaviours turn it: a sway swings 8° × amount either way, a spin goes round.
double turnRange(const Prop& prop)
{
    double range = 0;
    for (const PropBehaviour& b : prop.behaviours) {
        if (b.type == PropBehaviour::Kind::Spin && b.amount * b.speed != 0)
            return std::numeric_limits<double>::infinity();
        if (b.type == PropBehaviour::Kind::Sway)
            range += 16 * std::abs(b.amount);
    }
    return range;
}

// Props drawn once into pictures of their own and kept, so a frame only places them: the shape
// with its blur and glow, upright, at the canvas's pixel density and at the scale step at or above
// the prop's (the frame's transform shrinks it by the rest, at most a sixth), so that a pulsing
// prop keeps two or three pictures.
struct Sprite {
    Image image;
    double centre = 0;  // points from the picture's top-left to the prop's centre, both ways
    double reach = 0;   // points the prop's own drawing reaches from its centre, unturned
    std::shared_ptr<const void> source;  // a picture drawn from, kept so its address stays its own
};

CostCache<Sprite>& sprites()
{
    static CostCache<Sprite> cache(96, [](const Sprite& s) { return imageCost(s.image.pixelWidth(), s.image.pixelHeight()); });
    return cache;
}

constexpr double scaleStep = 1.189207115002721;  // 2^¼
// Past this many pixels a side a prop is drawn in place each frame instead.
constexpr int largestSprite = 2048;

template <class T>
void append(std::string& key, const T& value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}

void append(std::string& key, const std::optional<std::string>& text)
{
    append(key, text ? text->size() : std::size_t(-1));
    if (text)
        key += *text;
}

// Written into `key`, whose buffer is kept from frame to frame.
void spriteKey(std::string& key, const SceneFrame::Item& item, const OverlayTheme& theme, double density, int step)
{
    const PropLook& look = item.look;
    key.clear();
    append(key, int(item.kind));
    append(key, step);
    append(key, density);
    append(key, look.size);
    append(key, look.aspect);
    append(key, look.stroke);
    append(key, look.soft);
    append(key, look.blur);
    append(key, glowStep(item.glow));
    append(key, item.color.red);
    append(key, item.color.green);
    append(key, item.color.blue);
    append(key, item.color.alpha);
    append(key, look.d);
    append(key, look.symbol);
    append(key, look.text);
    append(key, look.font ? int(*look.font) : -1);
    append(key, look.weight ? int(*look.weight) : -1);
    if (item.kind == PropKind::Text && !look.font) {
        append(key, theme.fontFace);
        append(key, int(theme.font));
    }
}

// A turning prop is kept at whole steps of its angle too, fine enough that its rim moves a quarter
// pixel at most, and then placed without a turn (a turned placement costs ten times a plain one).
// Only props that sweep few steps are: a spin would keep a picture for every step of the circle.
struct Turn {
    bool snapped = false;
    double degrees = 0;  // the turn drawn into the picture
    int index = 0;       // its step, for the key
};

constexpr double rimPixels = 0.25;
constexpr std::size_t turnedBytes = 8u << 20;  // the pictures one prop's turns may keep

Turn turnOf(const SceneFrame::Item& item, double reachPixels, double sidePixels)
{
    Turn turn;
    if (item.rotation == 0 || !std::isfinite(item.rotation) || !std::isfinite(item.turnRange) || !(reachPixels > 0))
        return turn;
    double step = rimPixels / reachPixels * 180 / pi;
    double steps = item.turnRange / step + 1;
    if (steps * sidePixels * sidePixels * 4 > double(turnedBytes))
        return turn;
    turn.snapped = true;
    turn.index = int(std::lround(item.rotation / step));
    turn.degrees = turn.index * step;
    return turn;
}

// The prop's picture at the step, turned by `turn` (whose index ends the key), drawn on a miss.
std::shared_ptr<const Sprite> keptSprite(const SceneFrame::Item& item, const OverlayTheme& theme, double density, int step,
                                         const Turn& turn, const std::string& key)
{
    if (auto cached = sprites().get(key))
        return cached;
    double scale = std::pow(scaleStep, step);
    LayerFilter filter = filterOf(item);
    double spread = 3 * std::max(filter.blur, filter.shadow ? filter.shadow->radius : 0.0);
    double reach = reachOf(item, theme, scale);
    double centre = reach + spread + 1;
    int side = int(std::ceil(2 * centre * density));
    if (side > largestSprite)
        return nullptr;
    auto sprite = std::make_shared<Sprite>();
    sprite->centre = centre;
    sprite->reach = reach;
    double turned = turn.degrees;
    sprite->image = drawnImage(side, side, density, [&](Canvas& canvas) {
        canvas.translate(centre, centre);
        bool layered = filter.blur > 0 || filter.shadow;
        if (layered)
            canvas.beginLayer({-reach, -reach, 2 * reach, 2 * reach}, filter);
        if (turned != 0)
            canvas.rotate(turned * pi / 180);
        canvas.scale(scale, scale);
        drawShape(canvas, item, theme);
        if (layered)
            canvas.endLayer();
    });
    sprites().set(key, sprite);
    return sprite;
}

// The picture to place for the prop: upright, or already turned when its turn is snapped. The
// upright one comes first either way; its reach sets the turn's steps without measuring again.
std::shared_ptr<const Sprite> spriteOf(const SceneFrame::Item& item, const OverlayTheme& theme, double density, int step,
                                       Turn* turn)
{
    *turn = Turn{};
    thread_local std::string key;
    spriteKey(key, item, theme, density, step);
    append(key, false);
    auto upright = keptSprite(item, theme, density, step, *turn, key);
    if (!upright || item.rotation == 0)
        return upright;
    *turn = turnOf(item, upright->reach * density, upright->image.pixelWidth());
    if (!turn->snapped)
        return upright;
    key.pop_back();
    append(key, true);
    append(key, turn->index);
    auto turned = keptSprite(item, theme, density, step, *turn, key);
    if (!turned)
        *turn = Turn{};
    return turned ? turned : upright;
}

// The prop as drawn every frame before pictures were kept: for props too large to keep.
void drawInPlace(Canvas& canvas, const SceneFrame::Item& item, const OverlayTheme& theme)
{
    LayerFilter filter = filterOf(item);
    bool layered = filter.blur > 0 || filter.shadow;
    if (layered) {
        double reach = reachOf(item, theme, item.scale);
        canvas.beginLayer({item.position.x - reach, item.position.y - reach, 2 * reach, 2 * reach}, filter);
    }
    canvas.translate(item.position.x, item.position.y);
    canvas.rotate(item.rotation * pi / 180);
    canvas.scale(item.scale, item.scale);
    drawShape(canvas, item, theme);
    if (layered)
        canvas.endLayer();
}

// A prop of the canvas, placed from its kept picture: opacity, then position, turn and scale.
void drawProp(Canvas& canvas, const SceneFrame::Item& item, const OverlayTheme& theme)
{
    double magnitude = std::abs(item.scale);
    if (!(magnitude > 1e-4) || !std::isfinite(magnitude))
        return;
    double opacity = std::clamp(item.opacity, 0.0, 1.0);
    double density = pixelDensity(canvas, 1);
    int step = int(std::ceil(std::log(magnitude) / std::log(scaleStep) - 1e-9));
    Turn turn;
    auto sprite = spriteOf(item, theme, density, step, &turn);
    double rest = item.scale / std::pow(scaleStep, step);
    bool upright = item.rotation == 0 || turn.snapped;
    if (sprite && upright && std::abs(rest - 1) <= 1e-9) {
        // Placed as drawn, the common case: one copy, blended straight in where it lands on whole pixels.
        Size s = sprite->image.size();
        ImageCopy copy{0, {item.position.x - sprite->centre, item.position.y - sprite->centre, s.width, s.height}, opacity};
        canvas.drawImages({&sprite->image, 1}, {&copy, 1});
        return;
    }
    canvas.save();
    canvas.setOpacity(opacity);
    if (!sprite) {
        drawInPlace(canvas, item, theme);
        canvas.restore();
        return;
    }
    canvas.translate(item.position.x, item.position.y);
    if (!upright)
        canvas.rotate(item.rotation * pi / 180);
    if (std::abs(rest - 1) > 1e-9)
        canvas.scale(rest, rest);
    Size s = sprite->image.size();
    canvas.drawImage(sprite->image, {-sprite->centre, -sprite->centre, s.width, s.height});
    canvas.restore();
}

// The dots or streaks of a particle field by size in quarter points, kept like the props' pictures
// and looked up once per size and frame; placed unscaled, they land on whole pixels.
class ParticlePictures {
public:
    ParticlePictures(const SceneFrame::Item& item, bool streaks, double density)
        : color_(item.color), streaks_(streaks), density_(density)
    {
    }

    struct Picture {
        std::size_t index = 0;  // in images()
        Point point;            // where the particle's point lies in it (points)
    };

    // The picture for a particle of size s.
    const Picture& of(double s)
    {
        int quarters = std::max(1, int(std::lround(s * 4)));
        auto found = made_.find(quarters);
        if (found != made_.end())
            return found->second;
        auto [image, point] = make(quarters / 4.0);
        images_.push_back(std::move(image));
        return made_.emplace(quarters, Picture{images_.size() - 1, point}).first->second;
    }

    const std::vector<Image>& images() const { return images_; }

private:
    std::pair<Image, Point> make(double s) const
    {
        std::string key = streaks_ ? "streak" : "dot";
        append(key, s);
        append(key, density_);
        append(key, color_.red);
        append(key, color_.green);
        append(key, color_.blue);
        append(key, color_.alpha);
        // A streak runs from (0.12 s, −2 s) to the point; a dot is centred on it.
        Rect box = streaks_ ? Rect{-1, -2 * s - 1, 0.12 * s + 2, 2 * s + 2} : Rect{-s / 2 - 1, -s / 2 - 1, s + 2, s + 2};
        Point point{-box.x, -box.y};
        if (auto cached = sprites().get(key))
            return {cached->image, point};
        auto sprite = std::make_shared<Sprite>();
        Color color = color_;
        bool streaks = streaks_;
        sprite->image = drawnImage(int(std::ceil(box.width * density_)), int(std::ceil(box.height * density_)), density_,
                                   [&](Canvas& canvas) {
                                       canvas.translate(point.x, point.y);
                                       if (streaks) {
                                           StrokeStyle streak;
                                           streak.width = 1.2;
                                           streak.cap = LineCap::Round;
                                           streak.join = LineJoin::Miter;
                                           Path line;
                                           line.moveTo({0.12 * s, -2 * s}).lineTo({0, 0});
                                           canvas.stroke(line, color, streak);
                                       } else {
                                           canvas.fill(Path::circle({0, 0}, s / 2), color);
                                       }
                                   });
        sprites().set(key, sprite);
        return {sprite->image, point};
    }

    Color color_;
    bool streaks_;
    double density_;
    std::map<int, Picture> made_;
    std::vector<Image> images_;
};

// A particle's own random numbers, fraction(sin(12.9898 i + k) × 43758.5453) for the few k the
// drifts use; the same every frame, so worked out once.
struct ParticleDice {
    double phase, rate, across, fade, size, height, angle, turn;
};

const ParticleDice& diceOf(int i)
{
    static const std::vector<ParticleDice> table = [] {
        std::vector<ParticleDice> dice(maxParticles);
        for (int n = 0; n < maxParticles; ++n) {
            double c = n * 12.9898;
            auto r = [c](double k) { return fraction(std::sin(c + k) * 43758.5453); };
            dice[std::size_t(n)] = {r(391.165), r(234.699), r(78.233), r(312.932), r(547.631), r(156.466), r(469.398), r(625.864)};
        }
        return dice;
    }();
    return table[std::size_t(i)];
}

// sin(base + offset) for many small offsets of one large base (a frame's time in radians): the
// argument rounded as the sum is, then by the angle-sum rule, so the slow reduction of a large
// argument runs once a frame instead of once a particle.
class ShiftedSine {
public:
    explicit ShiftedSine(double base) : base_(base), sin_(std::sin(base)), cos_(std::cos(base)) {}
    double sin(double offset) const
    {
        double d = (base_ + offset) - base_;
        return sin_ * std::cos(d) + cos_ * std::sin(d);
    }
    double cos(double offset) const
    {
        double d = (base_ + offset) - base_;
        return cos_ * std::cos(d) - sin_ * std::sin(d);
    }

private:
    double base_, sin_, cos_;
};

enum class Drift { Rise, Fall, Rain, Burst, Float };

Drift driftOf(const std::string& name)
{
    if (name == "rise")
        return Drift::Rise;
    if (name == "fall")
        return Drift::Fall;
    if (name == "rain")
        return Drift::Rain;
    if (name == "burst")
        return Drift::Burst;
    return Drift::Float;
}

void drawParticles(Canvas& canvas, const SceneFrame::Item& item, double T, Size field)
{
    const PropLook& look = item.look;
    if (!std::isfinite(look.count) || look.count < 1)
        return;
    int n = static_cast<int>(std::min<double>(std::floor(look.count), maxParticles));
    double W = field.width * look.spread, H = field.height * look.spread;
    double bx = item.basePoint.x, by = item.basePoint.y;
    Drift drift = driftOf(look.drift);
    bool rain = drift == Drift::Rain;
    double a = rain ? 0.7 : 0.05, b = rain ? 0.5 : 0.1;
    double density = pixelDensity(canvas, 1);
    Image symbol;
    if (look.symbol)
        symbol = symbols::render(*look.symbol, std::max(look.size * 1.5, 1.0), item.color, FontWeight::Regular, density);
    ParticlePictures pictures(item, rain, density);
    // The sways of the frame: rise and fall at 0.7 T and 0.9 T, floating at 0.4 T and 0.3 T.
    ShiftedSine sway(drift == Drift::Rise ? 0.7 * T : drift == Drift::Fall ? 0.9 * T : 0.4 * T), bob(0.3 * T);
    // The dots and streaks, placed in one batch; its buffer is kept from frame to frame.
    thread_local std::vector<ImageCopy> copies;
    copies.clear();
    for (int i = 0; i < n; ++i) {
        const ParticleDice& r = diceOf(i);
        double p = fraction(r.phase + T * (r.rate * b + a));
        double x = bx + W * (r.across - 0.5);
        double y = by;
        double alpha = look.opacity * (r.fade * 0.6 + 0.4);
        double s = look.size * (r.size + 0.5);
        switch (drift) {
        case Drift::Rise:
            x += 12 * sway.sin(i);
            alpha *= std::sin(pi * p);
            y = by + H / 2 - H * p;
            break;
        case Drift::Fall:
            x += 18 * sway.sin(i);
            alpha *= std::sin(pi * p);
            y = by - H / 2 + H * p;
            break;
        case Drift::Rain:
            alpha *= std::min(6 * (1 - p), 1.0);
            y = by - H / 2 + H * p;
            break;
        case Drift::Burst: {
            double angle = 2 * pi * r.angle;
            double d = std::min(W, H) * p * 0.5;
            x = bx + d * std::cos(angle);
            y = by + d * std::sin(angle);
            alpha *= 1 - p;
            break;
        }
        case Drift::Float:
            x += 20 * sway.sin(1.7 * i);
            y = by + H * (r.height - 0.5) + 14 * bob.cos(i);
            break;
        }
        if (!(alpha > 0))
            continue;
        if (look.symbol) {
            canvas.save();
            canvas.setOpacity(alpha);
            canvas.translate(x, y);
            canvas.rotate(T * 40 * (r.turn - 0.5) * pi / 180);
            canvas.drawImage(symbol, {-s / 2, -s / 2, s, s}, ContentMode::AspectFit);
            canvas.restore();
        } else if (s > 0) {
            const ParticlePictures::Picture& picture = pictures.of(s);
            Size size = pictures.images()[picture.index].size();
            copies.push_back({picture.index, {x - picture.point.x, y - picture.point.y, size.width, size.height}, std::min(alpha, 1.0)});
        }
    }
    canvas.drawImages(pictures.images(), copies);
}

void drawBurst(Canvas& canvas, const SceneFrame::Item& item)
{
    double t = *item.burst;
    if (t < 0 || t >= 1)
        return;
    double reach = 0.6 * item.look.size + (1 - std::pow(1 - t, 3)) * 120;
    double radius = (1 - t) * 4;
    Color color = item.color.opacity(1 - t);
    for (int i = 0; i < 14; ++i) {
        double angle = i / 14.0 * 2 * pi;
        canvas.fill(Path::circle({item.position.x + reach * std::cos(angle), item.position.y + reach * std::sin(angle)}, radius), color);
    }
}

void drawBubble(Canvas& canvas, const SceneFrame::Item& item, const OverlayTheme& theme)
{
    const auto& [text, t] = *item.say;
    if (t < 0 || t >= bubbleSeconds)
        return;
    bool darkText = luminance(theme.text) < 0.5;
    TextStyle style;
    style.font = themeFont(theme, 15, FontWeight::Semibold);
    style.fill = darkText ? Color::white() : Color::black();
    style.alignment = HAlign::Center;
    TextLayout layout(text, style, 320);
    Size s = layout.size();
    double w = std::min(s.width, 320.0), h = std::min(s.height, 200.0);
    Rect bubble{item.position.x - w / 2 - 12, item.position.y - item.look.size / 2 - h - 30, w + 24, h + 14};
    canvas.save();
    canvas.setOpacity(std::min((bubbleSeconds - t) * 3, 1.0));
    canvas.fill(Path::roundedRect(bubble, 12, true), darkText ? Color::black().opacity(0.85) : Color::white().opacity(0.92));
    canvas.drawText(layout, {bubble.midX() - s.width / 2, bubble.midY() - s.height / 2}, s.width);
    canvas.restore();
}

// A picture at about the size it shows, drawn once from its decoded bitmap (often many times
// larger, and in a byte order every frame would convert) and kept like the props' pictures: at the
// canvas's pixel density and the scale step at or above the larger of its two scales. Pictures
// too large to keep, or shown at no size, are drawn from the bitmap itself.
std::optional<Image> shownPicture(const SceneFrame::Item& item, double width, double height, double density)
{
    double magnitude = std::max(std::abs(item.scale), std::abs(item.scale * item.breath));
    if (magnitude > 1e-4 && std::isfinite(magnitude) && std::isfinite(width) && std::isfinite(height)) {
        int step = int(std::ceil(std::log(magnitude) / std::log(scaleStep) - 1e-9));
        double k = std::pow(scaleStep, step) * density;
        double w = std::round(width * k), h = std::round(height * k);
        if (w >= 1 && h >= 1 && w <= largestSprite && h <= largestSprite) {
            std::string key = "picture";
            append(key, item.picture.get());
            append(key, w);
            append(key, h);
            if (auto cached = sprites().get(key))
                return cached->image;
            auto source = Image::sharing(item.picture);
            if (!source)
                return std::nullopt;
            auto sprite = std::make_shared<Sprite>();
            sprite->source = item.picture;
            sprite->image = drawnImage(int(w), int(h), 1, [&](Canvas& c) { c.drawImage(*source, {0, 0, w, h}, ContentMode::Fill); });
            sprites().set(key, sprite);
            return sprite->image;
        }
    }
    return Image::sharing(item.picture);
}

} // namespace

SceneFrame SceneFrame::capture(const SceneSimulation& sim, const OverlayTheme& theme, SystemTime now, double urgency,
                               SceneOrder::Group group)
{
    SceneFrame frame;
    frame.time = referenceSeconds(now);
    frame.size = sim.size;
    // The canvas also carries the bursts and bubbles of pictures, so it visits every prop.
    std::vector<std::size_t> order;
    if (group == SceneOrder::Group::Canvas) {
        order.resize(sim.scene.props.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return sim.scene.props[a].at.depth < sim.scene.props[b].at.depth;
        });
    } else {
        order = SceneOrder::drawing(sim.scene.props, group);
    }
    for (std::size_t index : order) {
        const Prop& prop = sim.scene.props[index];
        auto found = sim.states.find(prop.id);
        if (found != sim.states.end() && !found->second.visible)
            continue;
        Item item;
        item.kind = prop.kind;
        item.look = sim.activeLook(prop);
        if (prop.kind == PropKind::Image && group != SceneOrder::Group::Canvas) {
            auto name = sim.imageName(prop, item.look, now);
            item.picture = name ? ThemeImages::spriteBitmap(*name) : nullptr;
            if (!item.picture)
                continue;
        }
        item.color = SceneDrawing::resolvedColor(item.look.color, theme);
        item.position = sim.position(prop, now);
        item.basePoint = sim.basePoint(prop);
        item.rotation = sim.rotation(prop, now);
        item.turnRange = turnRange(prop);
        item.scale = sim.scale(prop, now, urgency);
        item.breath = sim.breath(prop, now);
        item.opacity = sim.opacity(prop, now);
        bool urgent = std::any_of(prop.behaviours.begin(), prop.behaviours.end(),
                                  [](const PropBehaviour& b) { return b.type == PropBehaviour::Kind::Urgency; });
        item.glow = std::min(item.look.glow + (urgent ? 0.6 * urgency : 0), 1.0);
        if (found != sim.states.end()) {
            const auto& state = found->second;
            if (state.burstAt)
                item.burst = Seconds(now - *state.burstAt).count();
            if (state.say)
                item.say = std::pair{state.say->text, Seconds(now - state.say->at).count()};
        }
        frame.items.push_back(std::move(item));
    }
    return frame;
}

namespace SceneDrawing {

double urgencyValue(std::optional<SystemTime> start, SystemTime now)
{
    if (!start)
        return 0;
    double s = Seconds(*start - now).count();
    if (s > 0) {
        double rise = std::max(1 - s / 60, 0.0);
        return rise * rise;
    }
    return std::max(1 + s / 8, 0.25);
}

Color resolvedColor(const std::string& name, const OverlayTheme& theme) { return propColor(name, theme); }

} // namespace SceneDrawing

namespace {

// Whether a box of drawing reaches into the area.
bool meets(const std::optional<Rect>& box, const Rect& area) { return box && overlap(*box, area); }

void drawPicturesWithin(Canvas& canvas, const SceneFrame& frame, const Rect* area)
{
    double density = pixelDensity(canvas, 1);
    for (const SceneFrame::Item& item : frame.items) {
        if (!item.picture)
            continue;
        if (area && !meets(pictureBox(item), *area))
            continue;
        double height = item.look.size;
        double width = item.picture->height < 1 ? height : height * item.picture->width / item.picture->height;
        auto image = shownPicture(item, width, height, density);
        if (!image)
            continue;
        Point anchor = item.look.anchor == "bottom" ? Point{0, height / 2} : Point{0, 0};
        double sx = item.scale, sy = item.scale * item.breath;
        if (item.rotation == 0 && item.look.blend != "screen" && item.look.blend != "multiply" && sx > 0 && sy > 0) {
            // Upright: stretched about its anchor in one pass of the toolkit's own resampler.
            double top = item.position.y + anchor.y - (height / 2 + anchor.y) * sy;
            canvas.drawImageResampled(*image, {item.position.x - width / 2 * sx, top, width * sx, height * sy}, item.opacity);
            continue;
        }
        canvas.save();
        canvas.translate(item.position.x + anchor.x, item.position.y + anchor.y);
        canvas.rotate(item.rotation * pi / 180);
        canvas.scale(item.scale, item.scale * item.breath);
        canvas.translate(-anchor.x, -anchor.y);
        canvas.setOpacity(item.opacity);
        if (item.look.blend == "screen")
            canvas.setBlendMode(BlendMode::Screen);
        else if (item.look.blend == "multiply")
            canvas.setBlendMode(BlendMode::Multiply);
        canvas.drawImage(*image, {-width / 2, -height / 2, width, height}, ContentMode::Fill);
        canvas.restore();
    }
}

void drawShapesWithin(Canvas& canvas, const SceneFrame& frame, const OverlayTheme& theme, const Rect* area)
{
    for (const SceneFrame::Item& item : frame.items) {
        if (area && !meets(itemBox(item, frame.size, theme), *area))
            continue;
        if (item.kind == PropKind::Particles) {
            drawParticles(canvas, item, frame.time, frame.size);
            continue;
        }
        bool hasExtras = item.say || item.burst;
        if (item.kind != PropKind::Image && item.look.opacity <= 0 && !hasExtras)
            continue;
        if (item.kind != PropKind::Image)
            drawProp(canvas, item, theme);
        if (item.burst)
            drawBurst(canvas, item);
        if (item.say)
            drawBubble(canvas, item, theme);
    }
}

} // namespace

namespace SceneDrawing {

void drawPictures(Canvas& canvas, const SceneFrame& frame) { drawPicturesWithin(canvas, frame, nullptr); }

void drawShapes(Canvas& canvas, const SceneFrame& frame, const OverlayTheme& theme)
{
    drawShapesWithin(canvas, frame, theme, nullptr);
}

void drawPictures(Canvas& canvas, const SceneFrame& frame, const Rect& area) { drawPicturesWithin(canvas, frame, &area); }

void drawShapes(Canvas& canvas, const SceneFrame& frame, const OverlayTheme& theme, const Rect& area)
{
    drawShapesWithin(canvas, frame, theme, &area);
}

} // namespace SceneDrawing

} // namespace ovra
