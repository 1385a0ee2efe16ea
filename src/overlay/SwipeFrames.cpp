/*
 * Builds the mask of a swipe-in style and renders the motion as still images. makeMask() chooses
 * the layer type from the style, and setMask() fills it from a computed state; the pair serves
 * both the live driver and frames(). For each moment frames() computes a state, builds a small
 * layer tree from the two pictures and the mask, and has the compositor render it.
 */
#include "overlay/SwipeFrames.h"

#include "ui/Compositor.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/Paint.h"
#include "ui/Path.h"
#include "ui/ShapeLayer.h"
#include "ui/Transaction.h"

#include <cmath>

namespace ovra::SwipeFrames {

namespace {

// The design width the motion is laid out on.
constexpr double designWidth = 1440;
// Blurs below this (points) are not worth a pass.
constexpr double leastBlur = 0.3;

// One picture stretched over the whole area, with the state's opacity, blur and transform; the
// transform turns about the area's centre.
LayerRef picture(const Image& image, const SwipeState::Layer& state, Size area)
{
    LayerRef l = Layer::make();
    l->setFrame({0, 0, area.width, area.height});
    l->setContents(image);
    l->setContentsGravity(ContentMode::Fill);
    l->setOpacity(state.opacity);
    l->setTransform(aboutPoint(state.transform, {area.width / 2, area.height / 2}));
    if (state.blur > leastBlur) {
        l->setBlurExtendsEdges(true);
        l->setBlurRadius(state.blur);
    }
    return l;
}

} // namespace

LayerRef makeMask(const SwipeMask& mask)
{
    switch (mask.kind) {
    case SwipeMask::Kind::None: return nullptr;
    case SwipeMask::Kind::Blinds: {
        auto shape = ShapeLayer::make();
        shape->setFillColor(Color::black());
        // An empty path shows nothing, so blinds hide everything until setMask() supplies strips.
        shape->setPath(Path());
        return shape;
    }
    case SwipeMask::Kind::Iris:
    case SwipeMask::Kind::Wipe:
    case SwipeMask::Kind::Diagonal: {
        auto gradient = GradientLayer::make();
        gradient->setType(mask.kind == SwipeMask::Kind::Iris ? GradientLayer::Type::Radial : GradientLayer::Type::Axial);
        gradient->setColors({Color::black(), Color::clear()});
        return gradient;
    }
    }
    return nullptr;
}

// The state's form must match the layer type chosen by makeMask(); on a mismatch, or a state with
// neither gradient nor strips, the layer is left as it is.
void setMask(Layer& maskLayer, const SwipeState::Mask& mask)
{
    if (const auto* g = std::get_if<SwipeState::Gradient>(&mask)) {
        if (auto* gradient = dynamic_cast<GradientLayer*>(&maskLayer)) {
            gradient->setStartPoint(g->start);
            gradient->setEndPoint(g->end);
            gradient->setLocations(g->locations);
        }
    } else if (const auto* strips = std::get_if<std::vector<Rect>>(&mask)) {
        if (auto* shape = dynamic_cast<ShapeLayer*>(&maskLayer)) {
            Path path;
            for (const Rect& r : *strips)
                path.addPath(Path::rect(r));
            shape->setPath(path);
        }
    }
}

// Without moments, or with an empty backdrop, the result is empty. A render without pixels is left
// out, so the result can be shorter than `moments` and its indexes need not match.
std::vector<Image> frames(const SwipeIn& style, const Image& backdrop, const Image& content,
                          const std::vector<double>& moments, std::optional<UnitPoint> origin)
{
    std::vector<Image> out;
    int w = backdrop.pixelWidth(), h = backdrop.pixelHeight();
    if (moments.empty() || w <= 0 || h <= 0)
        return out;
    // Pixels per layout point: a 2880 × 1800 backdrop gives k = 2 and an area of 1440 × 900, and
    // rendering at scale k brings back 2880 × 1800.
    double k = w / designWidth;
    Size area{designWidth, h / k};
    // State and mask both come from the sanitised style, as in the reveal driver, so stills and
    // live motion agree.
    SwipeIn sane = style.sanitised();
    for (double m : moments) {
        SwipeState designed = SwipeState::of(sane, m, area, origin);
        // The pictures show turns about x and y flattened.
        designed.backdrop.transform = affinePart(designed.backdrop.transform);
        designed.content.transform = affinePart(designed.content.transform);
        // Flipped last, after the transforms are flattened, because the layers and setMask() take
        // the flipped form.
        SwipeState st = designed.flipped(area);

        Transaction::Scope quiet;
        Transaction::setDisableActions(true);
        LayerRef root = Layer::make();
        root->setFrame({0, 0, area.width, area.height});
        root->setBackgroundColor(Color::black());
        // The mask goes on this inner layer and not on the root, so the root's black shows
        // wherever the mask hides the pictures.
        LayerRef shown = Layer::make();
        shown->setFrame({0, 0, area.width, area.height});
        // The order of adding is the stacking order: the content lies over the backdrop.
        shown->addSublayer(picture(backdrop, st.backdrop, area));
        shown->addSublayer(picture(content, st.content, area));
        if (LayerRef mask = makeMask(sane.mask)) {
            mask->setFrame({0, 0, area.width, area.height});
            setMask(*mask, st.mask);
            shown->setMask(mask);
        }
        root->addSublayer(shown);
        Image still = Compositor::renderTree(root, area, k, 0);
        if (still.pixelWidth() > 0)
            out.push_back(std::move(still));
    }
    return out;
}

} // namespace ovra::SwipeFrames
