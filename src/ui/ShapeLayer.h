#pragma once

#include "ui/Layer.h"

namespace ovra {

// A layer that fills and strokes a path. "path" (between outlines of the same elements),
// "strokeStart", "strokeEnd" (0…1 of the outline, for rings), "lineWidth", "fillColor" and
// "strokeColor" animate.
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> make();

    void setPath(Path path) { setProperty("path", std::move(path)); }
    const Path& path() const { return std::get<Path>(model().extra.find("path")->second); }
    // A gradient instead of the fill colour (over the path's bounding box).
    void setFillPaint(Paint paint);
    void setStrokePaint(Paint paint);
    void setFillColor(Color c) { setProperty("fillColor", c); }
    void setStrokeColor(Color c) { setProperty("strokeColor", c); }
    void setLineWidth(double w) { setProperty("lineWidth", w); }
    void setStrokeStart(double s) { setProperty("strokeStart", s); }
    void setStrokeEnd(double e) { setProperty("strokeEnd", e); }
    void setStrokeStyle(StrokeStyle style); // caps, joins, dashes (width comes from lineWidth)
    void setFillRule(FillRule rule);

    double strokeStart() const { return property<double>("strokeStart"); }
    double strokeEnd() const { return property<double>("strokeEnd"); }

    void drawContents(Canvas& canvas, const LayerState& state) const override;
    bool hasOwnContents(const LayerState& state) const override;
    // The path's fill and its stroke, which is centred on the outline (half of it outside).
    Rect drawingExtent(const LayerState& state) const override;
    // A rectangle of the bounds filled with one colour, stroked with nothing.
    std::optional<Color> plainColor(const LayerState& state) const override;
    // A rectangle or rounded rectangle filled and stroked (undashed, whole) with plain colours.
    std::optional<PlainOutline> plainOutline(const LayerState& state) const override;
    LayerState withOutlineBox(const LayerState& state, const Rect& box) const override;
    bool drawsAlike(const Layer& other) const override;
    std::size_t drawingSignature() const override;
    Path backdropShape(const LayerState& state) const override;

    // Lets `make` put the layer and its count in one allocation; no one else can make a key.
    class MakeKey {
        MakeKey() = default;
        friend class ShapeLayer;
    };
    explicit ShapeLayer(MakeKey) : ShapeLayer() {}

protected:
    ShapeLayer();

private:
    std::optional<Paint> fillPaint_, strokePaint_;
    StrokeStyle style_;
};

// A layer filled with a gradient: axial between startPoint and endPoint, radial from startPoint
// out to endPoint, or conic (angular) about startPoint. Points are unit coordinates of the bounds.
// "startPoint", "endPoint" and "locations" (one per colour, 0…1; empty spreads them evenly) animate.
class GradientLayer : public Layer {
public:
    enum class Type { Axial, Radial, Conic };
    static std::shared_ptr<GradientLayer> make();

    void setType(Type type);
    void setColors(std::vector<Color> colors, std::vector<double> locations = {});
    void setStartPoint(Point p) { setProperty("startPoint", p); }
    void setEndPoint(Point p) { setProperty("endPoint", p); }
    void setLocations(std::vector<double> locations) { setProperty("locations", std::move(locations)); }

    void drawContents(Canvas& canvas, const LayerState& state) const override;
    bool hasOwnContents(const LayerState& state) const override;
    bool drawsAlike(const Layer& other) const override;

protected:
    GradientLayer();

private:
    Type type_ = Type::Axial;
    std::vector<Color> colors_;
};

} // namespace ovra
