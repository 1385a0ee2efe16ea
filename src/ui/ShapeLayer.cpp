/*
 * Draws layers from a path (fill, then stroke) or from a gradient, and answers questions about
 * such a drawing without rendering it: its extent, whether it shows anything, whether it is one
 * flat colour or one rounded rectangle, and whether two layers would draw the same. Animatable
 * values are read from the LayerState passed in; paints, stroke style, gradient type and colours
 * sit on the object and are announced with changed(true). The queries repeat the conditions of
 * drawContents in cheaper form, so a change to what is drawn has to be carried into them as well.
 */
#include "ui/ShapeLayer.h"

#include "ui/Canvas.h"
#include "ui/Path.h"
#include "ui/QtBridge.h"

#include <QPainterPathStroker>

#include <QPainterPath>

#include <algorithm>
#include <array>
#include <functional>
#include <typeinfo>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <string_view>

namespace ovra {

namespace {

// The box the stroker's outline of a stroke covers. Rings and ticks of a few sizes are stroked anew
// for every new layer, and stroking costs far more than comparing the outlines element by element:
// the recent ones are kept, per thread.
QRectF strokeBox(const QPainterPath& outline, const StrokeStyle& style)
{
    struct Stroked {
        QPainterPath outline;
        StrokeStyle style;
        QRectF box;
    };
    // A ring of sixteen boxes: a hit needs an equal style, width included, and the same elements.
    // Being thread_local it needs no lock.
    thread_local std::array<std::optional<Stroked>, 16> recent;
    thread_local std::size_t next = 0;
    for (const auto& r : recent)
        if (r && r->style == style && sameElements(r->outline, outline))
            return r->box;
    // The colour has no bearing on the outline; only the pen's width, caps, joins and dashes shape
    // it.
    QPainterPathStroker stroker(toQPen(Paint(Color::black()), {}, style));
    QRectF box = stroker.createStroke(outline).boundingRect();
    // The counter only grows and the remainder picks the slot, so the seventeenth miss overwrites
    // the first entry.
    recent[next++ % recent.size()] = Stroked{outline, style, box};
    return box;
}

} // namespace

std::shared_ptr<ShapeLayer> ShapeLayer::make() { return std::make_shared<ShapeLayer>(MakeKey()); }

ShapeLayer::ShapeLayer()
{
    // Built once, on the first construction, and not for each new layer. The stroke starts clear
    // and the path empty, so a fresh layer shows nothing of its own until a path is set, which is
    // then filled black.
    static const LayerProperties initial{
        {"fillColor", Color::black()}, {"strokeColor", Color::clear()}, {"lineWidth", 1.0},
        {"strokeStart", 0.0},          {"strokeEnd", 1.0},              {"path", Path()},
    };
    declareProperties(initial);
}

// Once set, the paint hides fillColor and its animations. A paint of kind None turns the fill off;
// it does not bring fillColor back.
void ShapeLayer::setFillPaint(Paint paint)
{
    if (fillPaint_ == paint)
        return;
    fillPaint_ = std::move(paint);
    changed(true);
}

void ShapeLayer::setStrokePaint(Paint paint)
{
    if (strokePaint_ == paint)
        return;
    strokePaint_ = std::move(paint);
    changed(true);
}

void ShapeLayer::setStrokeStyle(StrokeStyle style)
{
    if (style == style_)
        return;
    style_ = std::move(style);
    changed(true);
}

// The rule is kept in the path itself, so this changes a copy of the current path and sets that. A
// later setPath brings its own rule, so call this after it.
void ShapeLayer::setFillRule(FillRule rule)
{
    Path p = path();
    p.setFillRule(rule);
    setPath(std::move(p));
}

// The state must hold the keys the constructor declares: the lookups here and in the queries below
// are not checked.
void ShapeLayer::drawContents(Canvas& canvas, const LayerState& s) const
{
    Layer::drawContents(canvas, s);
    auto get = [&](const char* k) { return s.extra.find(k)->second; };
    // Not read through get, which returns a copy: the reference would be left pointing into a
    // temporary.
    const Path& outline = std::get<Path>(s.extra.find("path")->second);
    Paint fill = fillPaint_ ? *fillPaint_ : Paint(std::get<Color>(get("fillColor")));
    canvas.fill(outline, fill);
    Paint stroke = strokePaint_ ? *strokePaint_ : Paint(std::get<Color>(get("strokeColor")));
    StrokeStyle style = style_;
    // lineWidth replaces whatever width setStrokeStyle was given, so the width can animate.
    style.width = std::get<double>(get("lineWidth"));
    double a = std::get<double>(get("strokeStart")), b = std::get<double>(get("strokeEnd"));
    // A whole outline is stroked as it is, without the cost of trimming. A range of 0.25 to 0.75
    // strokes the middle half; with strokeEnd at or below strokeStart nothing is stroked. The fill
    // above ignores the range.
    if (a <= 0 && b >= 1)
        canvas.stroke(outline, stroke, style);
    else if (b > a)
        canvas.stroke(outline.trimmed(a, b), stroke, style);
}

// Uses the stroke of the whole outline even when strokeStart and strokeEnd trim it, so the box
// does not change as a ring fills up.
Rect ShapeLayer::drawingExtent(const LayerState& s) const
{
    Rect box = Layer::drawingExtent(s);
    const Path& outline = std::get<Path>(s.extra.find("path")->second);
    if (outline.isEmpty())
        return box;
    box = box.united(outline.boundingRect());
    double width = std::get<double>(s.extra.find("lineWidth")->second);
    // A looser test than paints(): a stroke paint of a clear colour still counts here, which can
    // only make the box larger.
    bool stroked = width > 0 && (strokePaint_ ? !strokePaint_->isNone()
                                              : !std::get<Color>(s.extra.find("strokeColor")->second).isClear());
    if (!stroked)
        return box;
    // A plain outline's stroke reaches half its width past it (a rectangle's mitred corners as
    // far along both sides), as the stroker would find at more cost.
    if (std::optional<PlainOutline> plain = plainOutline(s)) {
        // Half the width and one unit to spare: a 100 by 50 box with lineWidth 4 grows by 3 on
        // each side, to 106 by 56.
        double reach = width / 2 + 1;
        return box.united({plain->box.x - reach, plain->box.y - reach, plain->box.width + 2 * reach,
                           plain->box.height + 2 * reach});
    }
    StrokeStyle style = style_;
    style.width = width;
    return box.united(fromQRect(strokeBox(outline.qt(), style).adjusted(-1, -1, 1, 1)));
}

namespace {

// A gradient counts as soon as one stop is not clear; one without stops paints nothing.
bool paints(const Paint& paint)
{
    if (paint.kind == Paint::Kind::None)
        return false;
    if (paint.kind == Paint::Kind::Solid)
        return !paint.color.isClear();
    return std::any_of(paint.stops.begin(), paint.stops.end(), [](const GradientStop& s) { return !s.color.isClear(); });
}

} // namespace

bool ShapeLayer::hasOwnContents(const LayerState& s) const
{
    if (Layer::hasOwnContents(s))
        return true;
    // Keys of known length: the compositor asks this of every shape it draws, several times a frame.
    using namespace std::string_view_literals;
    if (std::get<Path>(s.extra.find("path"sv)->second).isEmpty())
        return false;
    // The trim range is not looked at, so a shape whose stroke is trimmed to nothing still reports
    // contents. The answer leans towards drawing.
    bool filled = fillPaint_ ? paints(*fillPaint_) : !std::get<Color>(s.extra.find("fillColor"sv)->second).isClear();
    bool stroked = std::get<double>(s.extra.find("lineWidth"sv)->second) > 0 &&
                   (strokePaint_ ? paints(*strokePaint_) : !std::get<Color>(s.extra.find("strokeColor"sv)->second).isClear());
    return filled || stroked;
}

// Gives a colour only when the whole drawing is that colour over exactly the bounds. Subclasses
// are turned away by typeid because they may draw something else, and rounded masking because it
// would cut the corners off.
std::optional<Color> ShapeLayer::plainColor(const LayerState& s) const
{
    if (typeid(*this) != typeid(ShapeLayer) || Layer::hasOwnContents(s) || !s.backgroundColor.isClear() || (s.borderWidth > 0 && !s.borderColor.isClear()) ||
        (s.cornerRadius > 0 && masksToBounds()))
        return {};
    bool stroked = std::get<double>(s.extra.find("lineWidth")->second) > 0 &&
                   (strokePaint_ ? paints(*strokePaint_) : !std::get<Color>(s.extra.find("strokeColor")->second).isClear());
    if (stroked)
        return {};
    Paint fill = fillPaint_ ? *fillPaint_ : Paint(std::get<Color>(s.extra.find("fillColor")->second));
    if (fill.kind != Paint::Kind::Solid || fill.color.isClear())
        return {};
    // The path is in the layer's own coordinates, so it is compared with a box at 0, 0 whatever
    // the origin of the bounds. For bounds of 40 by 20 only the rectangle 0, 0, 40, 20 passes; one
    // moved by a single unit does not.
    std::optional<Rect> rect = std::get<Path>(s.extra.find("path")->second).asRect();
    if (!rect || *rect != Rect{0, 0, s.bounds.width, s.bounds.height})
        return {};
    return fill.color;
}

namespace {

// The rounded rectangle a path is, when Path::rect or Path::roundedRect made it: the box, the
// radius and the curve are read from its first point and checked by making it again.
std::optional<Layer::PlainOutline> outlineOf(const Path& path)
{
    // The reach stays 0 here and is filled in by plainOutline, which knows the stroke.
    if (std::optional<Rect> rect = path.asRect())
        return Layer::PlainOutline{*rect, 0, true, 0};
    const QPainterPath& q = path.qt();
    // Too few elements for four corners; this also keeps elementAt(0) below from reading an empty
    // path.
    if (q.elementCount() < 8)
        return {};
    Rect box = path.boundingRect();
    QPointF first = q.elementAt(0);
    // How far down the left edge the outline starts. With the box's top at 10 and the first point
    // at 18 the rise is 8: a circular radius of 8, or a continuous one of 8 / continuousReach.
    double rise = first.y() - box.y;
    if (std::fabs(first.x() - box.x) > 1e-9 || rise <= 0)
        return {};
    // The radius is only a guess until the path made from it equals the given one, so any other
    // path that happens to start on the left edge falls through to no outline.
    for (bool continuous : {true, false}) {
        double radius = continuous ? rise / Layer::PlainOutline::continuousReach : rise;
        if (Path::roundedRect(box, radius, continuous) == path)
            return Layer::PlainOutline{box, radius, continuous, 0};
    }
    return {};
}

} // namespace

// Answers only if the outline, two plain colours and a width describe everything the layer draws;
// a background, visible border, gradient or dashed stroke rules that out.
std::optional<Layer::PlainOutline> ShapeLayer::plainOutline(const LayerState& s) const
{
    if (typeid(*this) != typeid(ShapeLayer) || Layer::hasOwnContents(s) || !s.backgroundColor.isClear() ||
        (s.borderWidth > 0 && !s.borderColor.isClear()) || !hasOwnContents(s))
        return {};
    auto plainOrNone = [](const Paint& p) { return p.kind == Paint::Kind::None || p.kind == Paint::Kind::Solid; };
    Paint fill = fillPaint_ ? *fillPaint_ : Paint(std::get<Color>(s.extra.find("fillColor")->second));
    Paint stroke = strokePaint_ ? *strokePaint_ : Paint(std::get<Color>(s.extra.find("strokeColor")->second));
    double width = std::get<double>(s.extra.find("lineWidth")->second);
    bool stroked = width > 0 && paints(stroke);
    // Dashes matter only when a stroke shows, but a trimmed range disqualifies the shape even
    // without one.
    if (!plainOrNone(fill) || !plainOrNone(stroke) || (stroked && !style_.dash.empty()) ||
        std::get<double>(s.extra.find("strokeStart")->second) > 0 || std::get<double>(s.extra.find("strokeEnd")->second) < 1)
        return {};
    // The reach added to it below is, for lineWidth 4, 2 with rounded corners and about 2.83 with
    // square ones.
    std::optional<PlainOutline> outline = outlineOf(std::get<Path>(s.extra.find("path")->second));
    if (!outline)
        return {};
    // Mitred corners of a plain rectangle reach past the stroke's half width.
    outline->reach = stroked ? width / 2 * (outline->radius > 0 ? 1 : std::max(1.0, std::sqrt(2.0))) : 0;
    return outline;
}

// The same shape around another box, keeping radius and curve. A state that is no plain outline
// comes back unchanged, so callers should ask plainOutline first.
LayerState ShapeLayer::withOutlineBox(const LayerState& s, const Rect& box) const
{
    std::optional<PlainOutline> outline = plainOutline(s);
    LayerState out = s;
    if (!outline)
        return out;
    out.extra["path"] = outline->radius > 0 ? Path::roundedRect(box, outline->radius, outline->continuous) : Path::rect(box);
    // The bounds change by as much as the box, which keeps the room around it: a box going from
    // 100 to 60 wide in bounds of 120 gives bounds of 80.
    out.bounds = {s.bounds.x, s.bounds.y, s.bounds.width - (outline->box.width - box.width),
                  s.bounds.height - (outline->box.height - box.height)};
    return out;
}

// Compares the members kept outside the state. Both types are checked exactly, which also makes
// the cast below valid.
bool ShapeLayer::drawsAlike(const Layer& other) const
{
    if (typeid(*this) != typeid(ShapeLayer) || typeid(other) != typeid(ShapeLayer) || !drawsOwnPartsAlike(other))
        return false;
    const auto& shape = static_cast<const ShapeLayer&>(other);
    return fillPaint_ == shape.fillPaint_ && strokePaint_ == shape.strokePaint_ && style_ == shape.style_;
}

std::size_t ShapeLayer::drawingSignature() const
{
    // Only plain shape layers draw alike; the signature folds in what drawsAlike compares beyond
    // the state (loosely: drawsAlike still decides).
    if (typeid(*this) != typeid(ShapeLayer))
        return 0;
    std::size_t h = 0x9e3779b97f4a7c15ull;
    // The bits of each value (zero of either sign alike, as drawsAlike compares), not hashed
    // through the library's byte hash: the signature is taken for each layer drawn.
    auto mix = [&h](double v) {
        std::uint64_t bits = 0;
        if (v != 0)
            std::memcpy(&bits, &v, sizeof bits);
        // A double such as 1.0 has only high bits set, and a product carries upwards only; the
        // shift brings those bits down so that they reach the lower part of the hash too.
        h = (h ^ bits ^ (bits >> 29)) * 1099511628211ull;
    };
    for (const std::optional<Paint>* paint : {&fillPaint_, &strokePaint_}) {
        // One is added to the kind so that a paint of the first kind differs from no paint at all.
        mix(*paint ? double((*paint)->kind) + 1 : 0);
        if (*paint)
            for (double c : {(*paint)->color.red, (*paint)->color.green, (*paint)->color.blue, (*paint)->color.alpha})
                mix(c);
    }
    // Caps, joins, dash lengths and gradient stops are left out. That costs only a needless
    // comparison, whereas folding in something drawsAlike ignores would keep equal layers apart.
    mix(style_.width);
    mix(double(style_.dash.size()));
    // Zero is the answer of subclasses, so a plain shape must not return it.
    return h == 0 ? 1 : h;
}

Path ShapeLayer::backdropShape(const LayerState& s) const { return std::get<Path>(s.extra.find("path")->second); }

// make_shared could not reach the protected constructor.
std::shared_ptr<GradientLayer> GradientLayer::make() { return std::shared_ptr<GradientLayer>(new GradientLayer()); }

GradientLayer::GradientLayer()
{
    declareProperty("startPoint", Point{0.5, 0});
    declareProperty("endPoint", Point{0.5, 1});
    declareProperty("locations", std::vector<double>{});
}

void GradientLayer::setType(Type type)
{
    if (type == type_)
        return;
    type_ = type;
    changed(true);
}

// Leaving out the locations clears those set earlier and spreads the colours evenly again. They
// are set before the colours are compared, so new locations take effect even with the same
// colours.
void GradientLayer::setColors(std::vector<Color> colors, std::vector<double> locations)
{
    setLocations(std::move(locations));
    if (colors == colors_)
        return;
    colors_ = std::move(colors);
    changed(true);
}

bool GradientLayer::hasOwnContents(const LayerState& s) const
{
    return Layer::hasOwnContents(s) ||
           std::any_of(colors_.begin(), colors_.end(), [](const Color& c) { return !c.isClear(); });
}

bool GradientLayer::drawsAlike(const Layer& other) const
{
    if (typeid(*this) != typeid(GradientLayer) || typeid(other) != typeid(GradientLayer) || !drawsOwnPartsAlike(other))
        return false;
    const auto& gradient = static_cast<const GradientLayer&>(other);
    return type_ == gradient.type_ && colors_ == gradient.colors_;
}

void GradientLayer::drawContents(Canvas& canvas, const LayerState& s) const
{
    Layer::drawContents(canvas, s);
    if (colors_.empty())
        return;
    const auto& locations_ = std::get<std::vector<double>>(s.extra.find("locations")->second);
    std::vector<GradientStop> stops;
    for (size_t i = 0; i < colors_.size(); ++i) {
        // Colours without a location take their even place by index: three colours and no
        // locations give 0, 0.5 and 1, and with the single location 0.2 they give 0.2, 0.5 and 1.
        // A lone colour sits at 0, avoiding a division by zero.
        double at = i < locations_.size() ? locations_[i]
                                          : (colors_.size() > 1 ? double(i) / double(colors_.size() - 1) : 0);
        stops.push_back({at, colors_[i]});
    }
    Point a = std::get<Point>(s.extra.find("startPoint")->second);
    Point b = std::get<Point>(s.extra.find("endPoint")->second);
    Rect box{0, 0, s.bounds.width, s.bounds.height};
    Paint paint;
    switch (type_) {
    case Type::Axial: paint = Paint::linear(stops, a, b); break;
    case Type::Radial: {
        // The radius reaches endPoint; a non-square layer stretches the circle into an ellipse.
        double rx = std::fabs(b.x - a.x) * box.width, ry = std::fabs(b.y - a.y) * box.height;
        // Keeps the radius above zero when both points coincide.
        double r = std::max(std::max(rx, ry), 0.001);
        canvas.save();
        Point c{a.x * box.width, a.y * box.height};
        // For 200 by 100 with the centre at 0.5, 0.5 and the end at 1, 1, rx is 100 and ry 50,
        // giving scales 1 and 0.5. If the points share a row or column one scale would be 0 and
        // the divisions below would fail, so the circle stays round.
        double sx = rx > 0 && ry > 0 ? rx / r : 1, sy = rx > 0 && ry > 0 ? ry / r : 1;
        canvas.translate(c.x, c.y);
        canvas.scale(sx, sy);
        // The layer's box seen from the moved and scaled coordinates, so that the fill still lands
        // on the box: in the example above -100, -100, 200, 200.
        Rect local{-c.x / sx, -c.y / sy, box.width / sx, box.height / sy};
        Paint radial = Paint::radial(stops, {0, 0}, 0, r);
        // The centre as a fraction of the filled rectangle, as for the other gradients: 0.5, 0.5
        // in the example.
        radial.start = {(0 - local.x) / local.width, (0 - local.y) / local.height};
        canvas.fillRect(local, radial);
        canvas.restore();
        return;
    }
    case Type::Conic: {
        // Only the direction to endPoint counts, measured in unit coordinates. The default points
        // give a quarter turn, π/2, and the colours run one full turn from there.
        double angle = std::atan2(b.y - a.y, b.x - a.x);
        paint = Paint::angular(stops, a, angle, angle + 2 * std::numbers::pi);
        break;
    }
    }
    canvas.fillRect(box, paint);
}

} // namespace ovra
